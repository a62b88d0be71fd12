"""The user-interface manager: the slave program only initialises it."""
from Kelvan import kavtools


class UIManager:
    @staticmethod
    def initialize(plugin_list_file, show):
        kavtools._record("UIManager.initialize", plugin_list_file, show)
        return True
