/* Clicks the first mouse button at a point of the screen, as a user's mouse does: the pointer
   moves there and the button goes down and up, through the XTest extension.

     x11_click <x> <y> */

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s <x> <y>\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    int eventBase, errorBase, major, minor;

    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        fprintf (stderr, "the X server has no XTest extension\n");
        XCloseDisplay (display);
        return 1;
    }

    XTestFakeMotionEvent (display, -1, atoi (argv[1]), atoi (argv[2]), CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
