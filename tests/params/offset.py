"""The scene-offset sweep: the cases of the parameter sweep (each type's default in its family's scene,
and each value of a parameter that may show there) rendered with the render view's use_scene_offset
off and on. With it on the frame renders in its scene space, the world less the camera's position
(several times the scene's size away in every family's scene), so a plug-in that mixes world and scene
space moves what it derives by that much; the two images must agree within the render's noise, or
offset_table.py says why a case cannot.

The noise is the parameter sweep's: the default rendered again as frame 1, with the offset off. The
two renders of a case take the same samples, so they differ by far less than that where the plug-ins
are right."""
import sweep
import table
import offset_table

# The most cases of one default that a shard takes together (the next ones render its default again).
GROUP = 8
# What a case's two images may differ by beyond twice the noise: the rounding of the scene's
# numbers (single-precision hits, a few units from the origin in one space and the other).
ROUNDING = (1e-4, 2e-3)


class Case:
    """One render of a type in its family's scene, with the offset off and on. parameter is None for
    the type's default (with the values that parameters take beside theirs), else a declaration."""

    def __init__(self, plugin_type, parameter, value, given, default=None):
        self.type = plugin_type
        self.parameter = parameter
        self.value = value
        self.given = given
        values = dict(given) if parameter is None else dict(given, **{parameter.name: value})
        self.off = sweep.Job(plugin_type, values)
        self.on = sweep.Job(plugin_type, values, scene_offset=True)
        # The default's case, whose two renders with the offset off, as frames 0 and 1, give the noise.
        self.default = default or self
        if default is None:
            self.noise = sweep.Job(plugin_type, values, frame=1)
        self.row, self.reason = offset_table.row_of(plugin_type.name, parameter.name if parameter else None)

    def jobs(self):
        return [self.off, self.on] + ([self.noise] if self.default is self else [])

    def name(self):
        if self.parameter is None:
            return "%s (default%s)" % (self.type.name, " with " + ", ".join(sorted(self.given)) if self.given else "")
        return "%s.%s = %s" % (self.type.name, self.parameter.name, sweep.shown(self.value))

    def errors(self):
        return sorted(set(j.error for j in (self.off, self.on) if j.error))


def may_show(plugin_type, d):
    """Whether the parameter sweep lets the declaration change its family's scene: a value of one that
    changes nothing there renders the default's image, whose offset the default's case checks."""
    reason = table.reason_of(plugin_type, d)
    return reason is None or reason in table.MAY_SHOW


def cases_of(types):
    """The cases of the types, and the types the parameter sweep gives no scene (type -> reason)."""
    cases, skipped = [], {}
    for t in types:
        if table.type_reason(t.name):
            skipped[t.name] = table.type_reason(t.name)
            continue
        for d, given, default, fresh in sweep.beside_sets(t, lambda given, t=t: Case(t, None, None, given)):
            if fresh:
                cases.append(default)
            if may_show(t, d):
                cases += [Case(t, d, v, given, default) for v in sweep.values_to_try(t, d)]
    return cases, skipped


def run(renders, types, shard=None):
    """The cases of the types rendered, or with shard (i, n) the groups i, i + n, i + 2n, ... of them
    alone (a group: the cases of one row of the table, or else up to GROUP of a default's and its
    values'; the types without a scene go with the first shard), so that a type's many cases spread
    over n tests: a case whose default another shard holds renders that default's two renders with
    the offset off too, for its noise."""
    cases, skipped = cases_of(types)
    if shard:
        index, count = shard
        rows = {}
        for c in cases:
            rows.setdefault((c.type.name, c.row) if c.reason else (c.type.name, id(c.default)), []).append(c)
        groups = []
        for group in rows.values():
            size = len(group) if group[0].reason else GROUP
            groups += [group[i:i + size] for i in range(0, len(group), size)]
        cases = [c for group in groups[index::count] for c in group]
        if index:
            skipped = {}
    mine = {id(c) for c in cases}
    helpers = {id(c.default): c.default for c in cases if id(c.default) not in mine}
    renders.run([j for c in cases for j in c.jobs()] + [j for d in helpers.values() for j in (d.off, d.noise)])
    return cases, skipped


def noise(case):
    return sweep.distance(case.default.off.image, case.default.noise.image) or (0.0, 0.0)


def agrees(case):
    """Whether the case's images with the offset on and off agree within the noise."""
    d = sweep.distance(case.off.image, case.on.image)
    if d is None:
        return case.off.image is None and case.on.image is None
    n = noise(case)
    return d[0] <= 2.0 * n[0] + ROUNDING[0] and d[1] <= 2.0 * n[1] + ROUNDING[1]


def difference(case):
    d = sweep.distance(case.off.image, case.on.image)
    n = noise(case)
    if d is None:
        return "one of the images is missing or of another shape"
    return "mean %.3g, largest %.3g against the noise's %.3g, %.3g" % (d + n)


def faults(cases):
    """What the sweep holds against the cases: two images without a reason that differ, a row of the
    table whose cases (the type's, or its parameter's values') all agree after all, a render that
    failed."""
    out, rows = [], {}
    for c in cases:
        if c.errors():
            out.append("%s: %s" % (c.name(), "; ".join(c.errors())))
        elif c.reason is None and not agrees(c):
            out.append("%s: the scene offset changes the image (%s)" % (c.name(), difference(c)))
        elif c.reason is not None:
            row = (c.type.name, c.row, c.reason)
            rows[row] = rows.get(row, True) and agrees(c)
    for (name, key, reason), agreed in rows.items():
        if agreed:
            out.append("%s (%s): listed as \"%s\", but the scene offset leaves its images as they are" %
                       (name, key, reason))
    return out


def summary(family, cases, skipped):
    """The family's line of the sweep's table: its cases and the reasons that remain, with counts."""
    reasons = {}
    for c in cases:
        if c.reason is not None:
            reasons[c.reason] = reasons.get(c.reason, 0) + 1
    for reason in skipped.values():
        reasons["no scene: " + reason] = reasons.get("no scene: " + reason, 0) + 1
    lines = ["%s: %d cases of %d types, %d with a reason; %d types without a scene" %
             (family, len(cases), len({c.type.name for c in cases}), sum(c.reason is not None for c in cases),
              len(skipped))]
    lines += ["  %d x %s" % (n, r) for r, n in sorted(reasons.items(), key=lambda item: -item[1])]
    return "\n".join(lines)
