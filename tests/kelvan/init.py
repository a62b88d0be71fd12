"""The slave program's start-up module."""
from Kelvan import kavtools

kavtools._record("init")
