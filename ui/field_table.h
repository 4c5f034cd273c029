#pragma once

#include <array>

#include "core/id3/fields.h"

class MP3TagEditor;
class QLineEdit;
class QPlainTextEdit;

// How the form shows each field: a one-line entry or the multi-line box.
enum class FieldKind {
    Line,
    Text,
};

// One row of the form: the field, the editor's member that holds its widget
// (which is also the widget's object name) and the widget's kind. Its label
// is texts::field_label, its frame frame_id_of. Building the form, loading,
// saving, clearing and the tab order all walk this one table, in its order.
struct FieldRow {
    Field field;
    const char* widget_name;
    QLineEdit* MP3TagEditor::*line;       // set for a one-line entry
    QPlainTextEdit* MP3TagEditor::*text;  // set for the multi-line box

    FieldKind kind() const { return line != nullptr ? FieldKind::Line : FieldKind::Text; }
};

extern const std::array<FieldRow, kFieldCount> field_table;
