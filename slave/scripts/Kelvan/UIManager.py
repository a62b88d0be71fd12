"""The user-interface manager. A render slave has no user interface: it only initialises it."""


class UIManager:
    @staticmethod
    def initialize(plugin_list_file, show):
        """Nothing to show or load: the slave's renderer loads its plug-ins by folder and mask."""
        return True
