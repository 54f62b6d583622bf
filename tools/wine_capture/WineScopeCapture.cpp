// wine_scope_capture: the Windows editor under Wine as a user on Windows sees it, scope included.
//
//   wine_scope_capture --class <WM_CLASS> [--at <x>,<y>] [--out <picture.png>] [--plain-out <editor.png>]
//                      [--wait <seconds>]
//
// Debian's Wine 8.0 never copies an OpenGL child window's picture into its top-level window: the scope's
// area stays black on the screen. Wine renders that picture into an X window of its own, a child of a
// 1 x 1 override-redirect window at (-1, -1) that Wine keeps for off-screen drawing, redirected with
// XComposite. This tool finds the mapped top-level window of the given WM_CLASS (the editor's window) and
// the one redirected window under such an off-screen parent, reads both (the editor's window with
// XGetImage, the scope's whole picture through XCompositeNameWindowPixmap), and pastes the scope's picture
// into the editor's at (x, y): where Windows places the child window, in window pixels. The editor's own
// picture must be black there (the hole left for the child window), which checks the place. The place is
// the editor's scope area at UI scale 1 unless --at gives another. Without --out the tool only waits (up
// to --wait seconds, 30 by default) until both windows are there.

#include "RgbPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
int lastXError = 0;

int rememberXError (Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

struct WindowInfo
{
    Window id = 0;
    XWindowAttributes attributes {};
};

std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}

bool attributesOf (Display* display, Window window, XWindowAttributes& attributes)
{
    lastXError = 0;
    const bool ok = XGetWindowAttributes (display, window, &attributes) != 0;
    XSync (display, False);
    return ok && lastXError == 0;
}

bool hasClass (Display* display, Window window, const std::string& wanted)
{
    XClassHint hint {};
    if (XGetClassHint (display, window, &hint) == 0)
        return false;
    const bool match = (hint.res_class != nullptr && wanted == hint.res_class)
                    || (hint.res_name != nullptr && wanted == hint.res_name);
    XFree (hint.res_name);
    XFree (hint.res_class);
    return match;
}

/** The largest mapped top-level window of the class (the framework's helper windows of the same program
    are a few pixels small). */
WindowInfo findEditorWindow (Display* display, const std::string& windowClass)
{
    WindowInfo best;
    for (auto window : childrenOf (display, DefaultRootWindow (display)))
    {
        XWindowAttributes a {};
        if (! attributesOf (display, window, a) || a.map_state != IsViewable || ! hasClass (display, window, windowClass))
            continue;
        if (best.id == 0 || a.width * a.height > best.attributes.width * best.attributes.height)
            best = { window, a };
    }
    return best;
}

/** Whether the server keeps the window's picture off-screen: only then can its pixmap be named. */
bool isRedirected (Display* display, Window window)
{
    lastXError = 0;
    const Pixmap pixmap = XCompositeNameWindowPixmap (display, window);
    XSync (display, False);
    const bool named = lastXError == 0;
    if (named)
        XFreePixmap (display, pixmap);
    XSync (display, False);
    return named;
}

/** Mapped, redirected windows larger than 1 x 1 under Wine's off-screen parents. */
std::vector<WindowInfo> findOffScreenWindows (Display* display)
{
    std::vector<WindowInfo> found;
    for (auto parent : childrenOf (display, DefaultRootWindow (display)))
    {
        XWindowAttributes p {};
        if (! attributesOf (display, parent, p) || p.x != -1 || p.y != -1 || p.width != 1 || p.height != 1
            || p.override_redirect == False)
            continue;
        for (auto window : childrenOf (display, parent))
        {
            XWindowAttributes a {};
            if (attributesOf (display, window, a) && a.map_state == IsViewable && a.width * a.height > 1
                && isRedirected (display, window))
                found.push_back ({ window, a });
        }
    }
    return found;
}

int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int channel (unsigned long pixel, unsigned long mask)
{
    const unsigned long top = mask >> shiftOf (mask);
    return top == 0 ? 0 : (int) (((pixel & mask) >> shiftOf (mask)) * 255 / top);
}

/** Reads a window's or pixmap's picture (TrueColor visuals, as Xvfb's and Wine's are). */
bool readPicture (Display* display, Drawable drawable, const XWindowAttributes& a, RgbPicture& out, std::string& error)
{
    lastXError = 0;
    XImage* image = XGetImage (display, drawable, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
    XSync (display, False);
    if (image == nullptr || lastXError != 0)
    {
        error = "XGetImage failed (X error " + std::to_string (lastXError) + ")";
        if (image != nullptr)
            XDestroyImage (image);
        return false;
    }
    const Visual* v = a.visual;
    out = RgbPicture (a.width, a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            out.set (x, y, { channel (pixel, v->red_mask), channel (pixel, v->green_mask), channel (pixel, v->blue_mask) });
        }
    XDestroyImage (image);
    return true;
}

struct Options
{
    std::string windowClass, out, plainOut;
    int atX = scopepicture::scopeArea.x, atY = scopepicture::scopeArea.y;
    double waitSeconds = 30.0;
};

bool parse (int argc, char* argv[], Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--class")
            o.windowClass = value;
        else if (name == "--out")
            o.out = value;
        else if (name == "--plain-out")
            o.plainOut = value;
        else if (name == "--at")
        {
            if (std::sscanf (value.c_str(), "%d,%d", &o.atX, &o.atY) != 2)
                return false;
        }
        else if (name == "--wait")
            o.waitSeconds = std::stod (value);
        else
            return false;
    }
    return (argc % 2) == 1 && ! o.windowClass.empty() && o.atX >= 0 && o.atY >= 0;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "wine_scope_capture: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    if (! parse (argc, argv, options))
        return fail ("usage: wine_scope_capture --class <WM_CLASS> [--at <x>,<y>] [--out <picture.png>] "
                     "[--plain-out <editor.png>] [--wait <seconds>]");

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display == nullptr)
        return fail ("cannot open the X display");
    XSetErrorHandler (rememberXError);
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    if (! XCompositeQueryExtension (display.get(), &eventBase, &errorBase)
        || XCompositeQueryVersion (display.get(), &major, &minor) == 0 || (major == 0 && minor < 2))
        return fail ("the X server has no Composite extension 0.2 (needed to name a window's pixmap)");

    // The editor's window appears before its scope's: wait for both.
    WindowInfo editor;
    std::vector<WindowInfo> offScreen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (options.waitSeconds);
    for (;;)
    {
        editor = findEditorWindow (display.get(), options.windowClass);
        offScreen = findOffScreenWindows (display.get());
        if ((editor.id != 0 && offScreen.size() == 1) || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    if (editor.id == 0)
        return fail ("no mapped window of class " + options.windowClass);
    if (offScreen.size() != 1)
    {
        std::string list;
        for (const auto& w : offScreen)
            list += " " + std::to_string (w.id);
        return fail ("expected one redirected off-screen window, found " + std::to_string (offScreen.size())
                     + (list.empty() ? "" : " (" + list + " )"));
    }
    const auto scope = offScreen.front();
    if (options.out.empty() && options.plainOut.empty())
    {
        std::printf ("editor window 0x%lx and scope window 0x%lx are there\n", editor.id, scope.id);
        return 0;
    }
    const scopepicture::Area place { options.atX, options.atY, scope.attributes.width, scope.attributes.height };

    // Both pictures from one moment: nothing draws while the server is grabbed.
    RgbPicture editorPicture, scopePicture;
    std::string error;
    XGrabServer (display.get());
    bool read = readPicture (display.get(), editor.id, editor.attributes, editorPicture, error);
    if (read)
    {
        lastXError = 0;
        const Pixmap pixmap = XCompositeNameWindowPixmap (display.get(), scope.id);
        XSync (display.get(), False);
        read = lastXError == 0 && readPicture (display.get(), pixmap, scope.attributes, scopePicture, error);
        if (lastXError == 0)
            XFreePixmap (display.get(), pixmap);
    }
    XUngrabServer (display.get());
    XSync (display.get(), False);
    if (! read)
        return fail ("cannot read the windows' pictures: " + error);

    std::printf ("editor window 0x%lx: %d x %d at %d, %d\n", editor.id, editor.attributes.width,
                 editor.attributes.height, editor.attributes.x, editor.attributes.y);
    std::printf ("scope window 0x%lx (off-screen, redirected): %d x %d, placed at %d, %d\n", scope.id,
                 place.width, place.height, place.x, place.y);
    if (! editorPicture.contains (place))
        return fail ("the scope's window does not fit into the editor's at that place");

    if (! options.plainOut.empty() && ! editorPicture.save (options.plainOut, error))
        return fail (error);

    int black = 0;
    for (int y = place.y; y < place.bottom(); ++y)
        for (int x = place.x; x < place.right(); ++x)
        {
            const auto c = editorPicture.at (x, y);
            black += (c.red | c.green | c.blue) == 0 ? 1 : 0;
            editorPicture.set (x, y, scopePicture.at (x - place.x, y - place.y));
        }
    const double blackShare = (double) black / (double) place.pixels();
    std::printf ("the editor's own picture is black on %.1f %% of that place\n", 100.0 * blackShare);
    // Anything but a hole there means either the wrong place or a Wine that shows the picture itself.
    if (blackShare < 0.99)
        return fail ("the editor's picture is not black where the scope's window goes: wrong place, or Wine "
                     "draws the scope into the editor itself");

    if (options.out.empty())
        return 0;
    if (! editorPicture.save (options.out, error))
        return fail (error);
    std::printf ("wrote %s\n", options.out.c_str());
    return 0;
}
