"""Tools of distributed rendering: the temporary folder, and the asset pack that carries the files a
scene names from the client to its slaves.

The pack is a tar file whose members all lie under "assets/": each file as "assets/<n>/<name>" and
"assets/manifest.json", which maps every file name as the scene writes it to its member. The
client packs the files its scene's string parameters name (`buildPackFile`); a slave unpacks them
into its temporary folder (`extractPackFileTo`) and its scene takes the unpacked copies
(`packed_files`). Packs travel inside the scene stream (collection type 1)."""
import atexit
import io
import json
import os
import shutil
import tarfile
import tempfile

from Kelvan import scenexml

FULL_SCENE = "FullScene.xml"
PACK = "assets.tar"
ASSETS = "assets"
MANIFEST = ASSETS + "/manifest.json"

_temp_dir = None


def getTempDir():
    """This process's temporary folder of distributed rendering: a new folder of its own under the
    system's temporary folder ($TMPDIR, else /tmp), readable by this user alone and removed when
    the interpreter ends. Raises OSError when none can be made."""
    global _temp_dir
    if _temp_dir is None or not os.path.isdir(_temp_dir):
        _temp_dir = tempfile.mkdtemp(prefix="nyra_dr_")
        atexit.register(shutil.rmtree, _temp_dir, True)
    return _temp_dir


def removeTempDir():
    """Removes this process's temporary folder with everything in it (a slave's job has ended);
    the next getTempDir() makes a new one."""
    global _temp_dir
    if _temp_dir is not None:
        shutil.rmtree(_temp_dir, True)
        _temp_dir = None


def _readable_file(name):
    """The file a scene's text names, as the renderer's plug-ins find it: the name itself, else in
    each folder of NYRA_ASSET_PATH with the name and then with its last part; None when there is
    none."""
    if not name or "\0" in name:
        return None
    if os.path.isfile(name) and os.access(name, os.R_OK):
        return name
    if os.path.isabs(name):
        candidates = [os.path.basename(name)]
    else:
        candidates = [name, os.path.basename(name)]
    for folder in os.environ.get("NYRA_ASSET_PATH", "").split(":"):
        if not folder:
            continue
        for candidate in candidates:
            path = os.path.join(folder, candidate)
            if os.path.isfile(path) and os.access(path, os.R_OK):
                return path
    return None


def buildPackFile():
    """Packs the files named by the string parameters of the scene being sent (the temporary
    folder's full scene file); answers the pack's path, or "" when the scene names no file."""
    folder = getTempDir()
    pack = os.path.join(folder, PACK)
    if os.path.exists(pack):
        os.remove(pack)
    with open(os.path.join(folder, FULL_SCENE), "rb") as f:
        plugins = scenexml.read(f.read())
    files = {}
    for name in scenexml.strings(plugins):
        path = _readable_file(name)
        if path is not None and name not in files:
            files[name] = path
    if not files:
        return ""
    manifest = {}
    with tarfile.open(pack, "w", format=tarfile.PAX_FORMAT) as t:
        for number, (name, path) in enumerate(files.items()):
            member = "%s/%d/%s" % (ASSETS, number, os.path.basename(path))
            t.add(path, arcname=member, recursive=False)
            manifest[name] = member
        text = json.dumps(manifest).encode("utf-8")
        info = tarfile.TarInfo(MANIFEST)
        info.size = len(text)
        t.addfile(info, io.BytesIO(text))
    return pack


def checkAssetCollType():
    """Packs travel inside the scene stream."""
    return 1


def sendPackFile(path):
    """Packs travel inside the scene stream (collection type 1): nothing is sent here and no name
    is answered."""
    return None


def extractPackFileTo(pack_path, temp_dir):
    """Unpacks a received pack into temp_dir: regular files and folders only, each inside temp_dir
    whatever its stored name. The manifest of an earlier pack goes first, so that a job takes no
    file of another job's pack. Packs are plain tar files, as buildPackFile writes them: a
    compressed one (a few bytes that could unpack to gigabytes) is refused with tarfile.ReadError."""
    root = os.path.realpath(temp_dir)
    old = os.path.join(root, MANIFEST)
    if os.path.exists(old):
        os.remove(old)
    with tarfile.open(pack_path, "r:") as pack:
        for member in pack:
            target = os.path.realpath(os.path.join(root, member.name))
            if os.path.commonpath([root, target]) != root or target == root:
                continue
            if member.isdir():
                os.makedirs(target, exist_ok=True)
            elif member.isfile():
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with pack.extractfile(member) as source, open(target, "wb") as out:
                    shutil.copyfileobj(source, out)


def packed_files(temp_dir):
    """The files of the pack last unpacked into temp_dir: the scene's file name -> the unpacked
    copy; empty when that pack had no manifest or there was none."""
    root = os.path.realpath(temp_dir)
    try:
        with open(os.path.join(root, MANIFEST), encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        return {}
    files = {}
    if isinstance(manifest, dict):
        for name, member in manifest.items():
            if not isinstance(name, str) or not isinstance(member, str):
                continue
            path = os.path.realpath(os.path.join(root, member))
            if os.path.commonpath([root, path]) == root and os.path.isfile(path):
                files[name] = path
    return files


def forget_pack(temp_dir):
    """Ends a job's use of its pack: a later job without a pack takes none of its files."""
    try:
        os.remove(os.path.join(os.path.realpath(temp_dir), MANIFEST))
    except OSError:
        pass


class FileFinder:
    """Folders where a scene's files are looked for by name when neither they nor a packed copy
    exist here (named by clients whose scripts deliver their packs themselves)."""
    paths = []

    @staticmethod
    def addSearchPath(name):
        if name and name not in FileFinder.paths:
            FileFinder.paths.append(name)

    @staticmethod
    def find(name):
        for folder in FileFinder.paths:
            path = os.path.join(folder, os.path.basename(name))
            if os.path.isfile(path):
                return path
        return None
