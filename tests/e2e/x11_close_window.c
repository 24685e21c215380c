/* Closes a top-level X window, found by its title, the way a window manager's close button
   does: with a WM_DELETE_WINDOW message, which a JUCE window answers by quitting properly.

     x11_close_window --prepare   creates the window-manager atoms (run before the app starts:
                                  a bare X server has none, and JUCE only looks them up)
     x11_close_window <title>     sends the close request to the window with that title */

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <string.h>

static int propertyIs (Display* display, Window window, Atom property, const char* text)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* value = NULL;
    int matches = 0;

    if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                            &count, &remaining, &value) == Success && value != NULL)
    {
        matches = format == 8 && count == strlen (text) && memcmp (value, text, count) == 0;
        XFree (value);
    }

    return matches;
}

/* JUCE stores its title as UTF-8, which XFetchName does not read. */
static int hasTitle (Display* display, Window window, const char* title)
{
    return propertyIs (display, window, XA_WM_NAME, title)
        || propertyIs (display, window, XInternAtom (display, "_NET_WM_NAME", False), title);
}

static Window findWindow (Display* display, Window window, const char* title)
{
    if (hasTitle (display, window, title))
        return window;

    Window root, parent, *children = NULL;
    unsigned int count = 0;

    if (! XQueryTree (display, window, &root, &parent, &children, &count))
        return 0;

    Window found = 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findWindow (display, children[i], title);

    if (children != NULL)
        XFree (children);

    return found;
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s --prepare | <window title>\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XInternAtom (display, "WM_TAKE_FOCUS", False);

    if (strcmp (argv[1], "--prepare") == 0)
    {
        XCloseDisplay (display);
        return 0;
    }

    const Window window = findWindow (display, DefaultRootWindow (display), argv[1]);

    if (window == 0)
    {
        fprintf (stderr, "no window titled \"%s\"\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    XEvent event;
    memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XCloseDisplay (display); /* flushes the request */
    return sent != 0 ? 0 : 1;
}
