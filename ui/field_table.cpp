#include "ui/field_table.h"

// The table's rows are laid out as the form shows them: the one-line fields
// first, then the lyrics box, which is the table's last row.
static_assert(field_table[kLyricsRow].kind == FieldKind::Text);
static_assert(kLyricsRow + 1 == field_table.size());
static_assert(kLineFieldCount == kLyricsRow);

QString field_label(const FieldRow& row) { return QString::fromUtf8(row.label); }
