# A session screensaver service answering org.freedesktop.ScreenSaver.GetActive with the state given.
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

active = sys.argv[1] == "active"
path = sys.argv[2] if len(sys.argv) > 2 else "/org/freedesktop/ScreenSaver"
xml = """<node><interface name="org.freedesktop.ScreenSaver">
<method name="GetActive"><arg type="b" direction="out"/></method></interface></node>"""
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


def on_call(connection, sender, object_path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(b)", (active,)))


def on_bus(connection, name):
    connection.register_object(path, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", 0, on_bus, on_name, None)
GLib.MainLoop().run()
