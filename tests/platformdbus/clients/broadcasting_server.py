# A notification server that broadcasts its signals to every client, as some servers do: after each
# Notify it announces an action chosen on another program's notification (id 99), then on the new one.
import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

xml = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
<arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal></interface></node>"""
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
path = "/org/freedesktop/Notifications"
next_id = [7]


def broadcast(connection, notification_id):
    connection.emit_signal(None, path, "org.freedesktop.Notifications", "ActionInvoked",
                           GLib.Variant("(us)", (notification_id, "secure-input-resolve")))


def on_call(connection, sender, object_path, interface, method, parameters, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        return
    given = next_id[0]
    next_id[0] += 1
    invocation.return_value(GLib.Variant("(u)", (given,)))

    def announce():
        broadcast(connection, 99)
        broadcast(connection, given)
        return False

    GLib.timeout_add(100, announce)


def on_bus(connection, name):
    connection.register_object(path, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", 0, on_bus, on_name, None)
GLib.MainLoop().run()
