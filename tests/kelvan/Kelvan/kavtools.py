"""Script tools of distributed rendering: the temporary folder and the asset pack.

`config` holds the answers (None: the environment's, see below); `calls` records every call."""
import os
import tarfile

calls = []
config = {
    "temp_dir": None,     # getTempDir(); default $NYRA_DR_TEMP
    "pack_file": None,    # buildPackFile(); default $NYRA_DR_PACK or ""
    "coll_type": None,    # checkAssetCollType(); default $NYRA_DR_COLL_TYPE or 1
    "send_name": None,    # sendPackFile()
}


def _record(*call):
    calls.append(call)
    log = os.environ.get("KELVAN_TEST_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(repr(call) + "\n")


def getTempDir():
    _record("getTempDir")
    if config["temp_dir"] is not None:
        return config["temp_dir"]
    return os.environ.get("NYRA_DR_TEMP", "")


def buildPackFile():
    _record("buildPackFile")
    if config["pack_file"] is not None:
        return config["pack_file"]
    return os.environ.get("NYRA_DR_PACK", "")


def checkAssetCollType():
    _record("checkAssetCollType")
    if config["coll_type"] is not None:
        return config["coll_type"]
    return int(os.environ.get("NYRA_DR_COLL_TYPE", "1"))


def sendPackFile(path):
    _record("sendPackFile", path)
    return config["send_name"]


def extractPackFileTo(pack_path, temp_dir):
    """Unpacks regular files and folders only, each inside temp_dir whatever its stored name, from
    plain tar files only."""
    _record("extractPackFileTo", pack_path, temp_dir, os.path.getsize(pack_path))
    root = os.path.realpath(temp_dir)
    with tarfile.open(pack_path, "r:") as pack:
        for member in pack.getmembers():
            target = os.path.realpath(os.path.join(root, member.name))
            if os.path.commonpath([root, target]) != root or not (member.isfile() or member.isdir()):
                _record("refused", member.name)
                continue
            if member.isdir():
                os.makedirs(target, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with pack.extractfile(member) as source, open(target, "wb") as out:
                out.write(source.read())


class FileFinder:
    paths = []

    @staticmethod
    def addSearchPath(name):
        _record("addSearchPath", name)
        FileFinder.paths.append(name)
