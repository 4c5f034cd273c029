// The editor's window: header, main content (file panel over the cover and
// metadata columns), action bar, status line and footer; the shortcuts and
// drops of the window as a whole; and what it shows.
#include "ui/main_window_view.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include "core/desktop/display_name.h"
#include "core/desktop/window_placement.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/drop_filter.h"
#include "ui/field_table.h"
#include "ui/live_label.h"
#include "ui/palette.h"
#include "ui/paste_filter.h"
#include "ui/rounded_button.h"
#include "ui/shortcuts.h"
#include "ui/sized_widgets.h"
#include "ui/window_font.h"
#include "ui/window_texts.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFileLabelLimit = 30;

// How thick the focus ring on a push button is.
constexpr int kFocusRingWidth = 2;

// Outer margins before (left or above) and after (right or below) a widget.
struct Pad {
    int before = 0;
    int after = 0;
    Pad(int both = 0) : before(both), after(both) {}  // NOLINT: a single number pads both sides
    Pad(int before_, int after_) : before(before_), after(after_) {}
};

QFont arial(int points, bool bold = false, bool italic = false) {
    QFont font = window_font(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Containers take their colour from the palette, so it does not cascade to
// the widgets inside them the way a style sheet would.
void paint_background(QWidget* widget, const QString& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QWidget* make_container(QWidget* parent, const QString& color) {
    auto* container = new QWidget(parent);
    paint_background(container, color);
    return container;
}

template <class Layout>
Layout* make_layout(QWidget* owner) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Adds `widget` to `layout` with outer margins. `stretch` is its share of any
// extra space along the layout; `align` keeps it at its natural size instead
// of stretching it across the layout.
void pack(QBoxLayout* layout, QWidget* widget, Pad padx = {}, Pad pady = {}, int stretch = 0,
          Qt::Alignment align = {}) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(padx.before, pady.before, padx.after, pady.after);
    box->setSpacing(0);
    box->addWidget(widget, 0, align);
    layout->addLayout(box, stretch);
}

void style_label(QLabel* label, const QFont& font, const QString& bg, const QString& fg) {
    label->setFont(font);
    label->setStyleSheet(u"QLabel { background-color: %1; color: %2; }"_s.arg(bg, fg));
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& bg,
                   const QString& fg) {
    auto* label = new QLabel(text, parent);
    style_label(label, font, bg, fg);
    return label;
}

// An ordinary push button: raised border of width 1, white caption, the
// given inner margins. Keyboard focus shows as a ring of the window's text
// colour around it, thick enough to see on every button colour and on the
// white and light blue around them; the padding gives way to it, so that the
// caption stays where it was.
QPushButton* make_button(QWidget* parent, const QString& text, const QString& bg, const QFont& font,
                         int ipadx, int ipady) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setStyleSheet(
        u"QPushButton { background-color: %1; color: %2; border: 1px outset %1;"
        " padding: %3px %4px; }"
        " QPushButton:pressed { border-style: inset; }"
        " QPushButton:focus { border: %6px solid %5; padding: %7px %8px; outline: none; }"_s
            .arg(bg, palette::kButtonCaption)
            .arg(ipady)
            .arg(ipadx)
            .arg(palette::kFocusRing)
            .arg(kFocusRingWidth)
            .arg(ipady + 1 - kFocusRingWidth)
            .arg(ipadx + 1 - kFocusRingWidth));
    return button;
}

QGroupBox* make_group(QWidget* parent, const QString& title, const QString& caption_color) {
    auto* group = new QGroupBox(title, parent);
    group->setFont(arial(10, true));
    paint_background(group, palette::kPanel);
    group->setStyleSheet(
        u"QGroupBox { border: 1px groove %1; margin-top: 0.6em; }"
        " QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 8px; padding: 0px 2px; color: %2; }"_s.arg(palette::kPanelBorder, caption_color));
    return group;
}

// A separate scrollbar that drives `area` and follows it, both ways.
QScrollBar* make_bound_scrollbar(QWidget* parent, QAbstractScrollArea* area) {
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = area->verticalScrollBar();
    auto follow_range = [bar, inner](int minimum, int maximum) {
        bar->setRange(minimum, maximum);
        bar->setPageStep(inner->pageStep());
        bar->setSingleStep(inner->singleStep());
    };
    QObject::connect(inner, &QScrollBar::rangeChanged, bar, follow_range);
    QObject::connect(inner, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    QObject::connect(bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    follow_range(inner->minimum(), inner->maximum());
    return bar;
}

// The frame and fill of the form's entries and of the lyrics box.
QString entry_style() {
    return u"background-color: %1; border: 1px solid %2;"_s.arg(palette::kEntryBackground,
                                                                palette::kEntryBorder);
}

// Natural width of `chars` average characters (the width of "0") in `font`.
int char_width(const QFont& font, int chars) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace

MainWindowView::MainWindowView(QWidget* root) : root(root) {
    accessibility::mark_main_window(root);
    // "[*]" is where the system's modified mark goes, and only while edits
    // are not saved; it is never shown itself.
    root->setWindowTitle(texts::kWindowTitle + QStringLiteral("[*]"));
    root->resize(kWindowWidth, kWindowHeight);
    paint_background(root, bg_color);
    create_widgets();
    for (QLineEdit* entry : line_entries()) {
        QObject::connect(entry, &QLineEdit::textChanged, this, &MainWindowView::edited);
    }
    QObject::connect(lyrics_text, &QPlainTextEdit::textChanged, this, &MainWindowView::edited);
}

QWidget* MainWindowView::field_widget(Field field) const {
    const FieldRow& row = field_table[index_of(field)];
    return row.line != nullptr ? static_cast<QWidget*>(this->*row.line) : this->*row.text;
}

FieldTexts MainWindowView::form_texts() const {
    FieldTexts texts;
    for (const FieldRow& row : field_table) {
        texts[row.field] =
            row.line != nullptr ? (this->*row.line)->text() : (this->*row.text)->toPlainText();
    }
    return texts;
}

void MainWindowView::show_form(const FieldTexts& texts) {
    for (const FieldRow& row : field_table) {
        if (row.line != nullptr) {
            QLineEdit* entry = this->*row.line;
            entry->setText(texts[row.field]);
            entry->setCursorPosition(0);
        } else {
            (this->*row.text)->setPlainText(texts[row.field]);
        }
    }
}

void MainWindowView::clear_form() {
    // clear(), not an empty text: a cleared entry can still undo it.
    for (const FieldRow& row : field_table) {
        if (row.line != nullptr) {
            (this->*row.line)->clear();
        } else {
            (this->*row.text)->clear();
        }
    }
}

QList<QLineEdit*> MainWindowView::line_entries() const {
    QList<QLineEdit*> entries;
    for (const FieldRow& row : field_table) {
        if (row.line != nullptr) {
            entries.append(this->*row.line);
        }
    }
    return entries;
}

void MainWindowView::show_file(const QString& path) {
    file_label->setText(texts::kFileShown.arg(display_name(path, kFileLabelLimit)));
}

void MainWindowView::show_no_file() {
    file_label->setText(texts::kNoFile);
}

void MainWindowView::show_cover(const CoverShown& cover) {
    using State = CoverShown::State;
    switch (cover.state) {
        case State::Preview:
            art_label->setToolTip(texts::picture_description(cover.info, true));
            art_label->setPixmap(QPixmap::fromImage(*cover.preview));
            return;
        case State::PreviewFailed:
            art_label->setToolTip(texts::picture_description(cover.info, false));
            // A label shows text or a picture, never both: the earlier
            // preview goes, so that the message is not hidden behind an old
            // cover.
            art_label->setText(texts::cover_panel_text(cover.state));
            return;
        case State::NotLoaded:
        case State::NotFound:
        case State::Removed:
            break;
    }
    art_label->setText(texts::cover_panel_text(cover.state));
    art_label->setToolTip(QString());
}

void MainWindowView::show_status(const QString& status, const QString& reason) {
    status_bar->setText(status);
    status_bar->setToolTip(reason);
    announcer->say(reason.isEmpty() ? status : status + QStringLiteral("\n\n") + reason);
}

void MainWindowView::show_form_loaded(bool loaded) {
    const QString name =
        loaded ? accessibility::spoken(texts::kMetadataGroup) : texts::kMetadataNotLoadedName;
    // Told to a reader only when it changes.
    if (metadata_group->accessibleName() != name) {
        metadata_group->setAccessibleName(name);
    }
}

void MainWindowView::show_edited(bool edited) {
    root->setWindowModified(edited);
}

void MainWindowView::create_widgets() {
    make_layout<QVBoxLayout>(root);
    create_header();
    create_main_content();
    create_action_buttons();
    create_status_bar();
    create_shortcuts();
    create_drop_targets();
    accessibility::name_in_words(root);
}

static QBoxLayout* root_layout(QWidget* root) {
    return static_cast<QBoxLayout*>(root->layout());
}

void MainWindowView::create_header() {
    QWidget* header = make_container(root, bg_color);
    header->setObjectName(QStringLiteral("header"));
    auto* layout = make_layout<QVBoxLayout>(header);

    pack(layout, make_label(header, texts::kTitle, arial(18, true), bg_color, accent_color), {}, {},
         0, Qt::AlignHCenter);
    pack(
        layout,
        make_label(header, texts::kSubtitle, arial(10, false, true), bg_color, palette::kMutedText),
        {}, {2, 0}, 0, Qt::AlignHCenter);
    pack(layout, make_label(header, texts::kCredit, arial(9), bg_color, palette::kFaintText), {},
         {2, 0}, 0, Qt::AlignHCenter);

    auto* separator = new QFrame(header);
    separator->setFixedHeight(1);
    paint_background(separator, palette::kSeparator);
    pack(layout, separator, {}, 8);

    pack(root_layout(root), header, 15, {10, 5});
}

void MainWindowView::create_main_content() {
    QWidget* main = make_container(root, bg_color);
    main->setObjectName(QStringLiteral("main_content"));
    auto* layout = make_layout<QVBoxLayout>(main);

    pack(layout, create_file_panel(main), {}, {0, 10});

    // The cover and metadata panels side by side, sharing the width equally.
    QWidget* columns = make_container(main, bg_color);
    auto* columns_layout = make_layout<QHBoxLayout>(columns);
    pack(columns_layout, create_cover_panel(columns), {0, 5}, {}, 1);
    pack(columns_layout, create_metadata_panel(columns), {}, {}, 1);

    pack(layout, columns, {}, {}, 1);
    pack(root_layout(root), main, 15, 5, 1);
}

// The choose button and the chosen file's name.
QWidget* MainWindowView::create_file_panel(QWidget* parent) {
    QGroupBox* file_group = make_group(parent, texts::kFileGroup, text_color);
    auto* file_group_layout = make_layout<QVBoxLayout>(file_group);
    QWidget* file_row = make_container(file_group, palette::kPanel);
    auto* file_row_layout = make_layout<QHBoxLayout>(file_row);
    load_file_btn =
        make_button(file_row, texts::kLoadFile, palette::kOpenButton, arial(9, true), 15, 6);
    load_file_btn->setToolTip(shortcuts::tooltip(texts::kLoadFileTip, shortcuts::kOpen));
    QObject::connect(load_file_btn, &QPushButton::clicked, this, &MainWindowView::open_asked);
    pack(file_row_layout, load_file_btn, {}, {}, 0, Qt::AlignVCenter);
    file_label =
        new LiveLabel(texts::kNoFile, QAccessible::StaticText, texts::kFileLabelName, file_row);
    style_label(file_label, arial(9), palette::kPanel, palette::kMutedText);
    file_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pack(file_row_layout, file_label, 20, {}, 1, Qt::AlignVCenter);
    pack(file_group_layout, file_row, 10, 10);
    return file_group;
}

// The preview area over its two buttons.
QWidget* MainWindowView::create_cover_panel(QWidget* parent) {
    QGroupBox* cover_group = make_group(parent, texts::kCoverGroup, text_color);
    auto* cover_layout = make_layout<QVBoxLayout>(cover_group);
    auto* picture_area = new RequestedSize<QFrame>(cover_group);
    paint_background(picture_area, palette::kPanel);
    picture_area->request_size(-1, 200);
    auto* picture_layout = make_layout<QVBoxLayout>(picture_area);
    art_label = new LiveLabel(texts::kCoverNotLoaded, QAccessible::Graphic, texts::kCoverName,
                              picture_area);
    style_label(art_label, arial(9), palette::kPanel, palette::kMutedText);
    art_label->setObjectName(QStringLiteral("art_label"));
    picture_area->setAccessibleName(texts::kCoverName);
    art_label->setAlignment(Qt::AlignCenter);
    // The area keeps the size the layout gives it, whatever the label shows.
    art_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pack(picture_layout, art_label, {}, {}, 1);
    pack(cover_layout, picture_area, 10, 10, 1);

    QWidget* cover_buttons = make_container(cover_group, palette::kPanel);
    auto* cover_buttons_layout = make_layout<QHBoxLayout>(cover_buttons);
    load_art_btn =
        make_button(cover_buttons, texts::kLoadCover, palette::kAddCoverButton, arial(9), 10, 5);
    QObject::connect(load_art_btn, &QPushButton::clicked, this,
                     &MainWindowView::choose_cover_asked);
    remove_art_btn = make_button(cover_buttons, texts::kRemoveCover, palette::kRemoveCoverButton,
                                 arial(9), 10, 5);
    remove_art_btn->setAccessibleName(texts::kRemoveCoverName);
    QObject::connect(remove_art_btn, &QPushButton::clicked, this,
                     &MainWindowView::remove_cover_asked);
    pack(cover_buttons_layout, load_art_btn, {0, 5}, {}, 1, Qt::AlignVCenter);
    pack(cover_buttons_layout, remove_art_btn, {}, {}, 1, Qt::AlignVCenter);
    pack(cover_layout, cover_buttons, 10, {0, 10});
    return cover_group;
}

// The form on a scrolling surface, with a scrollbar of its own beside it.
QWidget* MainWindowView::create_metadata_panel(QWidget* parent) {
    QGroupBox* meta_group = make_group(parent, texts::kMetadataGroup, text_color);
    metadata_group = meta_group;
    auto* meta_layout = make_layout<QHBoxLayout>(meta_group);
    auto* surface = new RequestedSize<QScrollArea>(meta_group);
    surface->setObjectName(QStringLiteral("metadata_surface"));
    surface->setFrameShape(QFrame::NoFrame);
    surface->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    surface->setFocusPolicy(Qt::NoFocus);
    paint_background(surface, palette::kPanel);
    surface->viewport()->setBackgroundRole(QPalette::Window);
    surface->viewport()->setAutoFillBackground(true);
    surface->request_size(-1, 300);

    auto* form = new QFrame;
    form->setObjectName(QStringLiteral("metadata_form"));
    paint_background(form, palette::kPanel);
    create_input_fields(form);
    // The form keeps the size its fields ask for, and the surface's scroll
    // region follows it.
    form->layout()->setSizeConstraint(QLayout::SetFixedSize);
    surface->setWidget(form);
    surface->setWidgetResizable(false);
    surface->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QScrollBar* surface_bar = make_bound_scrollbar(meta_group, surface);
    surface_bar->setObjectName(QStringLiteral("metadata_scrollbar"));
    surface_bar->setAccessibleName(texts::kMetadataScrollName);
    pack(meta_layout, surface, 10, 10, 1);
    meta_layout->addWidget(surface_bar);
    return meta_group;
}

void MainWindowView::create_input_fields(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    // Every cell has 5 pixels left and right and 3 above and below.
    grid->setContentsMargins(5, 3, 5, 3);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    const QFont font = arial(9);
    int lyrics_row = -1;
    for (std::size_t row = 0; row < field_table.size(); ++row) {
        const FieldRow& field = field_table[row];
        const int r = static_cast<int>(row);
        const QString label_text = texts::field_label(field.field);
        QLabel* label = make_label(parent, label_text, font, palette::kPanel, palette::kFieldLabel);
        const bool lyrics = field.text != nullptr;
        grid->addWidget(label, r, 0,
                        lyrics ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
        // A screen reader names each field by its label.
        const QString name = label_text.chopped(1);

        if (!lyrics) {
            auto* entry = new RequestedSize<QLineEdit>(parent);
            entry->setObjectName(QString::fromLatin1(field.widget_name));
            entry->setAccessibleName(name);
            label->setBuddy(entry);
            entry->setFont(font);
            entry->setStyleSheet(u"QLineEdit { %1 }"_s.arg(entry_style()));
            entry->request_size(char_width(font, 30) + 6, -1);
            grid->addWidget(entry, r, 1);
            this->*field.line = entry;
            continue;
        }

        auto* box = new RequestedSize<QPlainTextEdit>(parent);
        box->setObjectName(QString::fromLatin1(field.widget_name));
        box->setAccessibleName(name);
        label->setBuddy(box);
        box->setFont(font);
        box->setStyleSheet(u"QPlainTextEdit { %1 }"_s.arg(entry_style()));
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes on to the next control, as from every other field; lyrics
        // have no use for tab characters.
        box->setTabChangesFocus(true);
        const int frame =
            2 * (box->frameWidth() + static_cast<int>(box->document()->documentMargin()));
        box->request_size(char_width(font, 30) + frame,
                          QFontMetrics(font).lineSpacing() * 6 + frame);
        grid->addWidget(box, r, 1);
        QScrollBar* bar = make_bound_scrollbar(parent, box);
        bar->setObjectName(QStringLiteral("lyrics_scrollbar"));
        bar->setAccessibleName(texts::kLyricsScrollName);
        grid->addWidget(bar, r, 2);
        this->*field.text = box;
        lyrics_row = r;
    }
    grid->setColumnStretch(1, 1);
    // The lyrics box takes the height the one-line entries leave.
    grid->setRowStretch(lyrics_row, 1);

    // Tab walks the fields in the table's order, whatever order they were made in.
    QWidget* previous = nullptr;
    for (const FieldRow& field : field_table) {
        QWidget* widget = field_widget(field.field);
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void MainWindowView::create_action_buttons() {
    QWidget* bar = make_container(root, bg_color);
    bar->setObjectName(QStringLiteral("action_bar"));
    auto* layout = make_layout<QHBoxLayout>(bar);

    QWidget* left = make_container(bar, bg_color);
    auto* left_layout = make_layout<QHBoxLayout>(left);
    refresh_btn =
        make_button(left, texts::kRefresh, palette::kRefreshButton, arial(9, true), 15, 6);
    refresh_btn->setToolTip(shortcuts::tooltip(texts::kRefreshTip, shortcuts::kRefresh));
    QObject::connect(refresh_btn, &QPushButton::clicked, this, &MainWindowView::refresh_asked);
    clear_btn = make_button(left, texts::kClear, palette::kClearButton, arial(9, true), 15, 6);
    QObject::connect(clear_btn, &QPushButton::clicked, this, &MainWindowView::clear_asked);
    pack(left_layout, refresh_btn, {0, 5}, {}, 0, Qt::AlignVCenter);
    pack(left_layout, clear_btn, {}, {}, 0, Qt::AlignVCenter);
    left_layout->addStretch(1);

    QWidget* right = make_container(bar, bg_color);
    auto* right_layout = make_layout<QHBoxLayout>(right);
    save_btn = new RoundedButton(
        right, texts::kSave, [this] { emit save_asked(); }, palette::kSaveButton,
        palette::kSaveButtonCaption, palette::kSaveButtonHover, arial(10, true), 50, 140);
    save_btn->setToolTip(shortcuts::tooltip(texts::kSaveTip, shortcuts::kSave));
    save_btn->setAccessibleName(texts::kSaveName);
    right_layout->addWidget(save_btn, 0, Qt::AlignCenter);

    pack(layout, left, {}, {}, 1, Qt::AlignVCenter);
    pack(layout, right, {}, {}, 0, Qt::AlignVCenter);
    pack(root_layout(root), bar, 15, 10);
}

void MainWindowView::create_status_bar() {
    QWidget* section = make_container(root, bg_color);
    section->setObjectName(QStringLiteral("status_section"));
    auto* layout = make_layout<QVBoxLayout>(section);
    status_bar = new LiveLabel(texts::kReady, QAccessible::StatusBar, texts::kStatusName, section);
    announcer = new Announcer(root);
    status_bar->setFont(arial(9));
    status_bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_bar->setStyleSheet(
        u"QLabel { background-color: %1; color: %2; border: 1px inset %3;"
        " padding: 4px 10px; }"_s.arg(palette::kStatusBackground, palette::kStatusText,
                                      palette::kStatusBorder));
    pack(layout, status_bar);
    pack(root_layout(root), section, 15, {0, 10});

    QLabel* footer =
        make_label(root, texts::kFooter, arial(8, false, true), bg_color, palette::kFaintText);
    footer->setObjectName(QStringLiteral("footer"));
    pack(root_layout(root), footer, {}, {5, 0}, 0, Qt::AlignHCenter);
}

void MainWindowView::create_shortcuts() {
    // Window-wide, so that they work from any field: none of the fields uses
    // these keys itself.
    auto add = [this](const QKeySequence& key, void (MainWindowView::*asked)()) {
        auto* shortcut = new QShortcut(key, root);
        QObject::connect(shortcut, &QShortcut::activated, this, asked);
    };
    add(shortcuts::kOpen, &MainWindowView::open_asked);
    add(shortcuts::kSave, &MainWindowView::save_asked);
    add(shortcuts::kRefresh, &MainWindowView::refresh_asked);

    // Pasting a cover is the cover panel's menu entry, and its keys work
    // anywhere in the window: one action, so that the menu names the key
    // that does the same.
    auto* paste = new QAction(texts::kPasteCover, art_label);
    paste->setShortcuts(shortcuts::kPaste);
    paste->setShortcutVisibleInContextMenu(true);
    QObject::connect(paste, &QAction::triggered, this, &MainWindowView::paste_cover_asked);
    art_label->addAction(paste);
    art_label->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The fields paste text with the same keys; with no text to paste they
    // leave the keys to the cover.
    auto* fields = new PasteFilter(root);
    for (QLineEdit* entry : line_entries()) {
        fields->watch_field(entry);
    }
    fields->watch_field(lyrics_text);
}

void MainWindowView::create_drop_targets() {
    auto* filter = new DropFilter(root, [this](const DroppedFile& file) { emit dropped(file); });
    filter->watch(root, DropTarget::Window);
    filter->watch(art_label, DropTarget::Cover);
    // The fields take dropped text themselves, and so would take a dropped
    // file's path as text; an MP3 opens there as anywhere else.
    for (QLineEdit* entry : line_entries()) {
        filter->watch_field(entry);
    }
    filter->watch_field(lyrics_text->viewport());
}
