#pragma once

#include <thread>

// Fontconfig's own set-up (reading its configuration files and its cache of
// the installed fonts, about 8 ms) is the longest single step of the first
// text the window measures. It needs no display, so it is started on a
// thread of its own before the application, and runs while Qt connects to
// the display and loads its plugins; wait() is called before any widget asks
// for a font, so that Qt finds it done instead of doing it again. Qt's font
// database reads the same configuration either way: nothing shown changes.
// Where fonts are not found through fontconfig (Windows), it does nothing.
class FontSetupAhead {
  public:
    FontSetupAhead();
    ~FontSetupAhead();
    FontSetupAhead(const FontSetupAhead&) = delete;
    FontSetupAhead& operator=(const FontSetupAhead&) = delete;

    // Returns once the set-up is done; at once when it was, or is not made here.
    void wait();

  private:
    std::thread thread_;
};
