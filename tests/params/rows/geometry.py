"""The sweep's rows of the geometry: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
    # Geometry that stands on other geometry.
    "Node": {"setup": {"geometry": box, "material": material()}},
    "KelvanNode": {"setup": {"geometry": box, "material": material()}},
    "GeomStaticMesh": {"setup": {
        "vertices": ("vector", [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]),
        "faces": ("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3])}},
    "GeomStaticSmoothedMesh": {"setup": {"mesh": mesh}},
    "GeomDisplacedMesh": {"setup": {"mesh": mesh}},
    "GeomHair": {"setup": {"mesh": mesh, "length_base": 0.4, "thickness_base": 0.02}},
    "TrimmingRegion": {"family": "geometry", "unseen": {"*": PART}},
    "TrimmingRegionsComplex": {"family": "geometry", "unseen": {"*": PART}},
    "NURBSCurve": {"family": "geometry", "unseen": {"*": PART}},
}

UNSEEN = {
    "Node": {
        "geometry": UNEXAMINED, "material": UNEXAMINED, "volume": UNEXAMINED, "nsamples": UNEXAMINED,
        "lights": UNEXAMINED, "visible": UNEXAMINED, "user_attributes": UNEXAMINED, "objectID": UNEXAMINED,
        "primary_visibility": UNEXAMINED,
    },
    "KelvanNode": {"volume": UNEXAMINED, "nsamples": UNEXAMINED, "objectID": UNEXAMINED},
    "Instancer": {"instances": UNEXAMINED, "nsamples": UNEXAMINED, "visible": UNEXAMINED},
    "GeomStaticSmoothedMesh": {
        "mesh": UNEXAMINED, "displacement_amount": UNEXAMINED, "keep_continuity": UNEXAMINED,
        "water_level": UNEXAMINED, "use_globals": UNEXAMINED, "view_dep": UNEXAMINED, "edge_length": UNEXAMINED,
        "max_subdivs": UNEXAMINED, "use_bounds": UNEXAMINED, "min_bound": UNEXAMINED, "max_bound": UNEXAMINED,
    },
    "GeomStaticNURBS": {
        "cvs": UNEXAMINED, "weights": UNEXAMINED, "trims": UNEXAMINED, "listTrimCurves": UNEXAMINED,
        "trimsComplex": UNEXAMINED, "uKnots": UNEXAMINED, "vKnots": UNEXAMINED, "maxSubdivDepth": UNEXAMINED,
        "flatnessCoef": UNEXAMINED, "regularSubdiv": UNEXAMINED, "regularUSteps": UNEXAMINED,
        "regularVSteps": UNEXAMINED, "uDirectionType": UNEXAMINED, "vDirectionType": UNEXAMINED,
        "uDegree": UNEXAMINED, "vDegree": UNEXAMINED, "flipNormals": UNEXAMINED, "generateStatic": UNEXAMINED,
        "primary_visibility": UNEXAMINED,
    },
    "GeomStaticMesh": {
        "vertices": UNEXAMINED, "faces": UNEXAMINED, "normals": UNEXAMINED, "faceNormals": UNEXAMINED,
        "map_channels": UNEXAMINED, "edge_visibility": UNEXAMINED, "face_mtlIDs": UNEXAMINED,
        "smooth_derivs": UNEXAMINED, "weld_threshold": UNEXAMINED, "reference_mesh": UNEXAMINED,
        "reference_transform": UNEXAMINED, "primary_visibility": UNEXAMINED, "dynamic_geometry": UNEXAMINED,
        "environment_geometry": UNEXAMINED, "smooth_uv_borders": UNEXAMINED,
    },
    "GeomDisplacedMesh": {
        "displacement_amount": UNEXAMINED, "use_globals": UNEXAMINED, "view_dep": UNEXAMINED,
        "edge_length": UNEXAMINED, "max_subdivs": UNEXAMINED, "keep_continuity": UNEXAMINED,
        "vector_displacement": UNEXAMINED, "map_channel": UNEXAMINED, "use_bounds": UNEXAMINED,
        "min_bound": UNEXAMINED, "max_bound": UNEXAMINED, "displace_2d": UNEXAMINED, "resolution": UNEXAMINED,
        "precision": UNEXAMINED, "tight_bounds": UNEXAMINED, "filter_texture": UNEXAMINED, "filter_blur": UNEXAMINED,
    },
    "GeomParticleSystem": {
        "mesh": UNEXAMINED, "render_type": UNEXAMINED, "positions": UNEXAMINED, "velocities": UNEXAMINED,
        "ids": UNEXAMINED, "radii": UNEXAMINED, "acceleration_pp": UNEXAMINED, "colors": UNEXAMINED,
        "emission_pp": UNEXAMINED, "user_color_pp_1": UNEXAMINED, "user_color_pp_2": UNEXAMINED,
        "user_color_pp_3": UNEXAMINED, "user_color_pp_4": UNEXAMINED, "user_color_pp_5": UNEXAMINED,
        "age_pp": UNEXAMINED, "lifespan_pp": UNEXAMINED, "opacity_pp": UNEXAMINED, "user_float_pp_1": UNEXAMINED,
        "user_float_pp_2": UNEXAMINED, "user_float_pp_3": UNEXAMINED, "user_float_pp_4": UNEXAMINED,
        "user_float_pp_5": UNEXAMINED, "sprite_size_x": UNEXAMINED, "sprite_size_y": UNEXAMINED,
        "sprite_twist": UNEXAMINED, "point_size": UNEXAMINED, "multi_count": UNEXAMINED, "multi_radius": UNEXAMINED,
        "line_width": UNEXAMINED, "tail_length": UNEXAMINED, "primary_visibility": UNEXAMINED,
    },
    "GeomMeshLoader": {"sphere_segments": UNEXAMINED, "num_spheres": UNEXAMINED, "bbox_size": UNEXAMINED},
    "GeomMeshFile": {
        "file": FILE, "anim_speed": UNEXAMINED, "anim_type": UNEXAMINED, "anim_offset": UNEXAMINED,
        "primary_visibility": UNEXAMINED, "scale": UNEXAMINED,
    },
    "GeomMayaHair": {
        "num_hair_vertices": UNEXAMINED, "hair_vertices": UNEXAMINED, "widths": UNEXAMINED, "colors": UNEXAMINED,
        "incandescence": UNEXAMINED, "transparency": UNEXAMINED, "opacity": UNEXAMINED,
    },
    "GeomHair": {
        "gravity_base": UNEXAMINED, "gravity_vector": UNEXAMINED, "dir_var": UNEXAMINED, "gravity_var": UNEXAMINED,
        "faceList": UNEXAMINED, "fixed_areas": UNEXAMINED, "areaList": UNEXAMINED, "distribution": UNEXAMINED,
        "perArea": UNEXAMINED, "flat_normals": UNEXAMINED, "map_channel": UNEXAMINED,
        "bend_direction_tex": UNEXAMINED, "initial_direction_tex": UNEXAMINED, "gravity_tex": UNEXAMINED,
        "bend_tex": UNEXAMINED,
    },
    "GeomBox": {"is_volumetric": UNEXAMINED},
}
