#include "core/desktop/screen_reader_notice.h"

// AT-SPI readers (Orca) speak the notification object as it appears.
void notify_screen_reader(quintptr, const QString&) {}
