"""The slave program's start-up module."""
import sys

from Kelvan import kavtools

kavtools._record("init", sys.argv)
