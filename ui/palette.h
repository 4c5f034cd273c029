#pragma once

// Every colour the window paints with, by the part it plays. A colour shared
// by several parts is written once and the others refer to it, so changing
// the accent, say, changes everything that follows it.
#include <QLatin1StringView>

namespace palette {

// The window and its panels.
inline constexpr QLatin1StringView kBackground{"#F0F8FF"};
inline constexpr QLatin1StringView kAccent{"#4CAF50"};
inline constexpr QLatin1StringView kText{"#333333"};
inline constexpr QLatin1StringView kPanel{"white"};
inline constexpr QLatin1StringView kPanelBorder{"#A0A0A0"};
inline constexpr QLatin1StringView kMutedText{"#666666"};
inline constexpr QLatin1StringView kFaintText{"#888888"};
inline constexpr QLatin1StringView kSeparator{"#BBDEFB"};
// Outlines and dark captions.
inline constexpr QLatin1StringView kInk{"#000000"};

// The metadata form.
inline constexpr QLatin1StringView kFieldLabel{"black"};
inline constexpr QLatin1StringView kEntryBackground = kPanel;
inline constexpr QLatin1StringView kEntryBorder = kInk;

// Push buttons, by what they do; all of them have the same caption colour.
inline constexpr QLatin1StringView kButtonCaption{"white"};
inline constexpr QLatin1StringView kOpenButton{"#2196F3"};
inline constexpr QLatin1StringView kAddCoverButton = kAccent;
inline constexpr QLatin1StringView kRemoveCoverButton{"#f44336"};
inline constexpr QLatin1StringView kRefreshButton{"#FF9800"};
inline constexpr QLatin1StringView kClearButton{"#9E9E9E"};
// The ring around the push button that has the keyboard focus.
inline constexpr QLatin1StringView kFocusRing = kText;

// The window's oval Save button.
inline constexpr QLatin1StringView kSaveButton = kAccent;
inline constexpr QLatin1StringView kSaveButtonCaption = kInk;
inline constexpr QLatin1StringView kSaveButtonHover{"#388E3C"};

// An oval button built without colours of its own.
inline constexpr QLatin1StringView kOvalButton = kAccent;
inline constexpr QLatin1StringView kOvalButtonCaption = kButtonCaption;
inline constexpr QLatin1StringView kOvalButtonHover{"#45a049"};
inline constexpr QLatin1StringView kOvalButtonPressed{"#3d8b40"};

// The status line.
inline constexpr QLatin1StringView kStatusBackground{"#C8E6C9"};
inline constexpr QLatin1StringView kStatusText{"#2E7D32"};
inline constexpr QLatin1StringView kStatusBorder{"#A5C9A6"};

}  // namespace palette
