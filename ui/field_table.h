#pragma once

#include <array>

#include "core/id3/fields.h"

class MainWindowView;
class QLineEdit;
class QPlainTextEdit;

// One row of the form: the field, and the view's member that holds its
// widget (which is also the widget's object name): a one-line entry or the
// multi-line box. Its label is texts::field_label, its frame frame_id_of.
// Building the form, loading, saving, clearing and the tab order all walk
// this one table, in its order.
struct FieldRow {
    Field field;
    const char* widget_name;
    QLineEdit* MainWindowView::*line;       // set for a one-line entry
    QPlainTextEdit* MainWindowView::*text;  // set for the multi-line box
};

extern const std::array<FieldRow, kFieldCount> field_table;
