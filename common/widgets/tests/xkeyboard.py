#!/usr/bin/python3
"""The X server's keyboard auto-repeat and its clipboard, through Xlib (an independent client).

    xkeyboard.py repeat on|off    sets the auto-repeat of every key; prints what it was (on, off)
    xkeyboard.py clipboard clear  leaves the clipboard without an owner: the next program that
                                  copies is the one read
    xkeyboard.py clipboard read   prints the clipboard's text (UTF-8); status 1 while nobody holds
                                  one, 2 without a display
"""
import ctypes
import sys

x = ctypes.CDLL('libX11.so.6')
Display = ctypes.c_void_p
Window = Atom = ctypes.c_ulong
x.XOpenDisplay.restype = Display
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XCloseDisplay.argtypes = [Display]
x.XSync.argtypes = [Display, ctypes.c_int]
x.XAutoRepeatOn.argtypes = [Display]
x.XAutoRepeatOff.argtypes = [Display]
x.XDefaultRootWindow.argtypes = [Display]
x.XDefaultRootWindow.restype = Window
x.XInternAtom.argtypes = [Display, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = Atom
x.XSetSelectionOwner.argtypes = [Display, Atom, Window, ctypes.c_ulong]
x.XCreateSimpleWindow.argtypes = [Display, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XCreateSimpleWindow.restype = Window
x.XConvertSelection.argtypes = [Display, Atom, Atom, Atom, Window, ctypes.c_ulong]
x.XNextEvent.argtypes = [Display, ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [Display, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                 ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]


class KeyboardState(ctypes.Structure):
    _fields_ = [('key_click_percent', ctypes.c_int), ('bell_percent', ctypes.c_int),
                ('bell_pitch', ctypes.c_uint), ('bell_duration', ctypes.c_uint),
                ('led_mask', ctypes.c_ulong), ('global_auto_repeat', ctypes.c_int),
                ('auto_repeats', ctypes.c_char * 32)]


x.XGetKeyboardControl.argtypes = [Display, ctypes.POINTER(KeyboardState)]


class SelectionEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', Display), ('requestor', Window), ('selection', Atom), ('target', Atom),
                ('property', Atom), ('time', ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('selection', SelectionEvent), ('pad', ctypes.c_long * 24)]


SELECTION_NOTIFY = 31


def repeat(d, on):
    state = KeyboardState()
    x.XGetKeyboardControl(d, ctypes.byref(state))
    (x.XAutoRepeatOn if on else x.XAutoRepeatOff)(d)
    x.XSync(d, 0)
    print('on' if state.global_auto_repeat else 'off')
    return 0


def clipboard(d, what):
    selection = x.XInternAtom(d, b'CLIPBOARD', 0)
    if what == 'clear':
        # Any client may give up the selection for its owner (the time is the server's now).
        x.XSetSelectionOwner(d, selection, 0, 0)
        x.XSync(d, 0)
        return 0
    window = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    target = x.XInternAtom(d, b'UTF8_STRING', 0)
    into = x.XInternAtom(d, b'VX_READ_BACK', 0)
    x.XConvertSelection(d, selection, target, into, window, 0)
    event = Event()
    while True:
        x.XNextEvent(d, ctypes.byref(event))
        if event.type == SELECTION_NOTIFY:
            break
    if event.selection.property == 0:
        return 1
    kind, unit, count, left = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    x.XGetWindowProperty(d, window, into, 0, 1 << 20, 1, 0, ctypes.byref(kind), ctypes.byref(unit),
                         ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
    if not data.value or unit.value != 8:
        return 1
    sys.stdout.buffer.write(ctypes.string_at(data.value, count.value))
    x.XFree(data)
    return 0


def main():
    if len(sys.argv) != 3 or (sys.argv[1], sys.argv[2]) not in (
            ('repeat', 'on'), ('repeat', 'off'), ('clipboard', 'clear'), ('clipboard', 'read')):
        print(__doc__, file=sys.stderr)
        return 64
    d = x.XOpenDisplay(None)
    if not d:
        return 2
    try:
        if sys.argv[1] == 'repeat':
            return repeat(d, sys.argv[2] == 'on')
        return clipboard(d, sys.argv[2])
    finally:
        x.XCloseDisplay(d)


sys.exit(main())
