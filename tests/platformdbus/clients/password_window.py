# A GTK 3 window with a password entry and a plain entry: "password" gives the password entry the
# keyboard focus, "plain" gives it to the plain entry; "password-grab" also grabs the keyboard on the
# focused window once it is ready, as a GTK password prompt does, and then prints "grabbed".
import sys

import gi

# Every introspected library at the version this client is written for: without a pin, Gdk resolves to the
# newest installed (GTK 4's on most desktops) and clashes with Gtk 3.
gi.require_version("GLib", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode = sys.argv[1] if len(sys.argv) > 1 else "password"
window = Gtk.Window(title="pavlune test " + mode)
secret = Gtk.Entry()
secret.set_visibility(False)
plain = Gtk.Entry()
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.add(secret)
box.add(plain)
window.add(box)
entry = plain if mode == "plain" else secret
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
announced = False


def announce_when_focused():
    global announced
    entry.grab_focus()
    if window.is_active() and entry.has_focus() and not announced:
        announced = True
        print("ready", flush=True)
        if mode == "password-grab":
            seat = window.get_window().get_display().get_default_seat()
            status = seat.grab(window.get_window(), Gdk.SeatCapabilities.KEYBOARD, False, None, None, None, None)
            print("grabbed" if status == Gdk.GrabStatus.SUCCESS else "refused", flush=True)
    return not announced


GLib.timeout_add(50, announce_when_focused)
Gtk.main()
