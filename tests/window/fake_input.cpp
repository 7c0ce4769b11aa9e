// A mouse and a keyboard for the desktop suite on KDE Plasma's Wayland session
// (desktop_wayland.sh): KWin takes input from no client but one that speaks its own
// org_kde_kwin_fake_input protocol, and a device made that way is, to KWin and to every window,
// a mouse and a keyboard like a pupil's. One such device lives as long as this process, so that
// the seat has its pointer before the program starts and keeps it between clicks (a program
// that loses its seat's pointer and gets a new one is told of no window the pointer is in until
// it moves again).
//
// Commands come one a line on standard input; each is answered "ok" on standard output once
// KWin has taken it in (after a round trip, so that it has moved the pointer or delivered the
// click before the suite asks it where the pointer is), or "error: …":
//   move X Y      the pointer to X,Y, in the compositor's logical pixels
//   click COUNT   the left button pressed and released COUNT times (2 is a double click)
//   key CODE      the key of this evdev code (linux/input-event-codes.h) pressed and released
// Ends, status 0, at the end of its input; status 1 when KWin offers no fake input to it or
// the connection breaks.
//
// usage: stavlunda-fake-input

#include "fake-input-client-protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <wayland-client.h>

namespace {

// evdev's BTN_LEFT, and the states of wl_pointer.button and wl_keyboard.key that KWin's
// fake-input device takes for a button's and a key's.
constexpr std::uint32_t leftButton = 0x110;
constexpr std::uint32_t released = 0;
constexpr std::uint32_t pressed = 1;
// Version 3 brought absolute motion, 4 the keyboard.
constexpr std::uint32_t neededVersion = 4;

struct Globals {
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::uint32_t version = 0;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
        globals->fakeInput == nullptr) {
        globals->version = version < neededVersion ? version : neededVersion;
        globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, globals->version));
    }
}

void withdrawn(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener registryListener{announced, withdrawn};

// What a command line asks; an empty text when done, else why it was refused.
std::string perform(org_kde_kwin_fake_input* fakeInput, std::uint32_t version,
                    const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
        double x = 0;
        double y = 0;
        if (!(words >> x >> y)) {
            return "move needs X and Y";
        }
        if (version < 3) {
            return "KWin's fake input has no absolute motion (version " + std::to_string(version) +
                   ")";
        }
        org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
        return {};
    }
    if (command == "click") {
        int count = 0;
        if (!(words >> count) || count < 1) {
            return "click needs a COUNT of 1 or more";
        }
        for (int i = 0; i < count; ++i) {
            org_kde_kwin_fake_input_button(fakeInput, leftButton, pressed);
            org_kde_kwin_fake_input_button(fakeInput, leftButton, released);
        }
        return {};
    }
    if (command == "key") {
        std::uint32_t code = 0;
        if (!(words >> code)) {
            return "key needs an evdev CODE";
        }
        if (version < 4) {
            return "KWin's fake input has no keyboard (version " + std::to_string(version) + ")";
        }
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, pressed);
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, released);
        return {};
    }
    return "unknown command '" + command + "'";
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "stavlunda-fake-input: no Wayland display to connect to\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    if (wl_display_roundtrip(display) < 0 || globals.fakeInput == nullptr) {
        // KWin hides the global from a program that no desktop entry grants it to
        // (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, with Exec naming this program).
        std::fprintf(stderr, "stavlunda-fake-input: KWin offers no org_kde_kwin_fake_input to "
                             "this program\n");
        wl_display_disconnect(display);
        return 1;
    }
    // KWin asks no one and grants it; without it every event is dropped.
    org_kde_kwin_fake_input_authenticate(globals.fakeInput, "Stavlunda's desktop suite",
                                         "clicks and keys of the suite's checks");
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "stavlunda-fake-input: KWin closed the connection\n");
        wl_display_disconnect(display);
        return 1;
    }
    std::cout << "ready" << std::endl;

    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        const std::string refused = perform(globals.fakeInput, globals.version, line);
        if (!refused.empty()) {
            std::cout << "error: " << refused << std::endl;
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::cout << "error: KWin closed the connection" << std::endl;
            status = 1;
            break;
        }
        std::cout << "ok" << std::endl;
    }
    // Only this side's proxies: the device goes with the connection. (Version 5's destroy
    // request is not for a device bound at version 4.)
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals.fakeInput));
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
