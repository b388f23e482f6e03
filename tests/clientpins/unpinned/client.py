# Pins Gtk but not Gdk or GLib: the check must name both.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402
