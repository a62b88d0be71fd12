"""Test stand-in of the integration's outside script package: the modules and calls the native
side relies on, with switches that let tests choose their answers and a record of every call."""
