#include "app/font_setup.h"

#ifdef HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontSetupAhead::FontSetupAhead() {
#ifdef HAVE_FONTCONFIG
    // FcInit is safe to call from any thread and makes the configuration
    // every later caller, Qt's font database among them, is given. A failure
    // here is Qt's to meet again and report as it would without this.
    thread_ = std::thread([] { FcInit(); });
#endif
}

FontSetupAhead::~FontSetupAhead() {
    wait();
}

void FontSetupAhead::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
