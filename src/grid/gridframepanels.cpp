// The result frame's tool bar panels, left to right: Search, Selection, Go To, Grid View, Edit Table,
// Import/Export and Navigator. Each panel is a toggle button with its image followed by its controls,
// hidden while the panel is collapsed. The buttons of commands run the frame's commands by name; what
// the commands do is attached elsewhere.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QValidator>

#include "core/actioncontext.h"
#include "grid/gridframe.h"
#include "library/icons.h"
#include "library/kxgridstatusbar.h"

namespace qrv {

namespace {

// Enter and Shift+Enter (and F3, Shift+F3) in a box of a panel.
class TBoxKeys : public QObject {
 public:
  // The filter is owned by AParent (the frame, at every call here). FOnKey decides for each key
  // press whether the press is consumed.
  TBoxKeys(QObject *AParent, std::function<bool(int, Qt::KeyboardModifiers)> AOnKey)
      : QObject(AParent), FOnKey(std::move(AOnKey)) {}

 protected:
  // When FOnKey returns true, the key press is swallowed and the box never sees it. Other key
  // presses and all other events go on to the base filter.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::KeyPress) {
      auto *e = static_cast<QKeyEvent *>(AEvent);
      if (FOnKey(e->key(), e->modifiers())) return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
  }

 private:
  std::function<bool(int, Qt::KeyboardModifiers)> FOnKey;
};

// Only the digits 0 to 9 (a pasted text with other characters is refused whole).
class TDigitsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Every character is checked, so pasting "12a" is Invalid and the edit keeps its old text. Empty
  // input has no characters and is Acceptable, so the box can be cleared.
  State validate(QString &AInput, int &) const override {
    for (QChar c : AInput)
      if (c < u'0' || c > u'9') return Invalid;
    return Acceptable;
  }
};

// Gives a checkable, auto-raised, text-only button. Callers set its text or image afterwards. A
// null AParent is replaced when addPanel reparents the control.
QToolButton *ToggleButton(QWidget *AParent, const char *AName, const QString &AHint, bool AChecked = false) {
  auto *b = new QToolButton(AParent);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setObjectName(QString::fromLatin1(AName));
  b->setToolTip(AHint);
  b->setCheckable(true);
  b->setChecked(AChecked);
  b->setAutoRaise(true);
  return b;
}

// A button of a command: it runs the command and is enabled with it; its caption is its own (the
// commands keep theirs empty).
QToolButton *ActionButton(QWidget *AParent, QAction *AAction, const char *AName, bool ARepeat) {
  auto *b = new QToolButton(AParent);
  b->setObjectName(QString::fromLatin1(AName));
  // The caption is the name without its first two characters, then without a leading "GoTo" or
  // "Nav". For example, "sbGoToNextCol" gives "NextCol", "sbNavFirst" gives "First", and
  // "sbFindNext" gives "FindNext".
  QString caption = QString::fromLatin1(AName).mid(2);
  for (const char *p : {"GoTo", "Nav"})
    if (caption.startsWith(QLatin1String(p))) caption = caption.mid(qstrlen(p));
  b->setText(caption);
  b->setToolTip(AAction->toolTip());
  // With auto-repeat, holding the button down fires the command again and again.
  b->setAutoRepeat(ARepeat);
  b->setAutoRaise(true);
  // The enabled state is copied once and then kept in step through enabledChanged. The click only
  // triggers the command, so the command's own handlers do the work.
  b->setEnabled(AAction->isEnabled());
  QObject::connect(b, &QToolButton::clicked, AAction, &QAction::trigger);
  QObject::connect(AAction, &QAction::enabledChanged, b, &QToolButton::setEnabled);
  return b;
}

// The box gets no parent here; addPanel or FramedGroup's layout gives it one.
QCheckBox *CheckBox(const char *AName, const QString &ACaption, const QString &AHint, bool AChecked) {
  auto *cb = new QCheckBox(ACaption);
  cb->setObjectName(QString::fromLatin1(AName));
  cb->setToolTip(AHint);
  cb->setChecked(AChecked);
  return cb;
}

// A group of the Import/Export panel: its caption and controls inside a rectangle in the gray brush.
QFrame *FramedGroup(const char *AName, const QString &ACaption, const QString &AHint, const QList<QWidget *> &AControls) {
  auto *f = new QFrame;
  f->setObjectName(QString::fromLatin1(AName));
  f->setToolTip(AHint);
  f->setFrameShape(QFrame::Box);
  // The selector names the frame's own object name. The caption QLabel is also a QFrame, and a
  // plain QFrame selector would give it a border too.
  f->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid #808080; }").arg(QString::fromLatin1(AName)));
  auto *l = new QHBoxLayout(f);
  l->setContentsMargins(4, 0, 4, 0);
  l->setSpacing(4);
  auto *caption = new QLabel(ACaption, f);
  caption->setToolTip(AHint);
  l->addWidget(caption);
  for (QWidget *w : AControls) l->addWidget(w);
  return f;
}

// Covers both the main Return key and the keypad Enter key.
bool IsEnter(int AKey) { return AKey == Qt::Key_Return || AKey == Qt::Key_Enter; }

// History: the text goes on top of the box's list unless the list holds it (ignoring case) and becomes
// the selected item.
void PutInHistory(QComboBox *ABox, const QString &AText) {
  // Signals are blocked so that the changes below do not emit editTextChanged. Otherwise they
  // would clear the status bar and invalidate the find for ceFind, or rerun the column search for
  // ceGoToCol.
  const QSignalBlocker block(ABox);
  int at = -1;
  // If the list holds the text more than once, the last match wins. Example: with the list ["Foo",
  // "bar"], the text "BAR" gives at = 1; with the text "baz", the text is inserted at 0. The list
  // has no length limit.
  for (int i = 0; i < ABox->count(); ++i)
    if (ABox->itemText(i).compare(AText, Qt::CaseInsensitive) == 0) at = i;
  if (at < 0) {
    ABox->insertItem(0, AText);
    at = 0;
  }
  ABox->setCurrentIndex(at);
  // setEditText comes after setCurrentIndex, so the box shows the text as typed ("BAR") rather
  // than the stored item ("bar").
  ABox->setEditText(AText);
}

}  // namespace

// The panels are appended to the bar's layout from left to right in the order of the addPanel
// calls, not the order in which their controls are built. For example, the Go To controls are
// created before the Selection panel but are placed after it. The static_cast assumes
// loToolbarPanels has a QHBoxLayout.
void TfraGridFrame::CreatePanels() {
  auto *bar = static_cast<QHBoxLayout *>(loToolbarPanels->layout());
  // One panel: its toggle and its controls (hidden while collapsed).
  auto addPanel = [&](const char *AToggle, const QString &ATitle, const char *AIcon, const QList<QWidget *> &AControls) {
    // The toggle's text is set but never shown because the button is icon-only. The panel takes
    // the toggle's name with its first two characters replaced by "lo" (so "sbSearchPanel" becomes
    // "loSearchPanel"). SetPanelExpanded rebuilds the panel name the same way, so the two must
    // stay in step.
    auto *toggle = ToggleButton(loToolbarPanels, AToggle, QStringLiteral("Expand \"%1\" panel").arg(ATitle));
    toggle->setText(ATitle);
    // The toggle shows its image, 32 by 32.
    toggle->setIcon(KxIcon(QString::fromLatin1(AIcon)));
    toggle->setIconSize(QSize(32, 32));
    toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toggle->setFixedSize(32, 32);
    auto *panel = new QWidget(loToolbarPanels);
    panel->setObjectName(QString::fromLatin1(AToggle).replace(0, 2, QStringLiteral("lo")));
    auto *pl = new QHBoxLayout(panel);
    pl->setContentsMargins(2, 0, 2, 0);
    pl->setSpacing(2);
    // Controls are created without a parent and take the panel as their parent here.
    for (QWidget *w : AControls) {
      w->setParent(panel);
      pl->addWidget(w);
    }
    panel->setVisible(false);
    bar->addWidget(toggle);
    bar->addWidget(panel);
    // The click goes through SetPanelExpanded by name. SetPanelExpanded calls setChecked, which
    // does not emit clicked, so this connection does not loop.
    connect(toggle, &QToolButton::clicked, this,
            [this, toggle](bool AOn) { SetPanelExpanded(toggle->objectName(), AOn); });
  };

  // Search.
  ceFind = new QComboBox;
  // NoInsert means pressing Enter never adds to the list. The history grows only through
  // PutInHistory after a successful find.
  ceFind->setObjectName(QStringLiteral("ceFind"));
  ceFind->setEditable(true);
  ceFind->setInsertPolicy(QComboBox::NoInsert);
  ceFind->setMaxVisibleItems(20);
  ceFind->setFixedWidth(200);
  ceFind->lineEdit()->setPlaceholderText(QStringLiteral("Text to find..."));
  ceFind->lineEdit()->setClearButtonEnabled(true);
  sbFRSCaseSens = ToggleButton(nullptr, "sbFRSCaseSens", QStringLiteral("Search is case-sensitive"));
  sbFRSWholeWord = ToggleButton(nullptr, "sbFRSWholeWord", QStringLiteral("Match whole words only"));
  sbFRSRegEx = ToggleButton(nullptr, "sbFRSRegEx", QStringLiteral("Search text is a regular expression"));
  // Wrap Around is the only search toggle that starts checked.
  sbFRSWrapAround = ToggleButton(nullptr, "sbFRSWrapAround", QStringLiteral("Wrap around"), true);
  sbFRSCaseSens->setText(QStringLiteral("Aa"));
  sbFRSWholeWord->setText(QStringLiteral("W"));
  sbFRSRegEx->setText(QStringLiteral(".*"));
  sbFRSWrapAround->setText(QStringLiteral("Wrap"));
  addPanel("sbSearchPanel", QStringLiteral("Search"), "search",
           {ceFind, ActionButton(nullptr, Action(QStringLiteral("acGoToNextFoundGrid")), "sbFindNext", true),
            ActionButton(nullptr, Action(QStringLiteral("acGoToPrevFoundGrid")), "sbFindPrev", true), sbFRSCaseSens,
            sbFRSWholeWord, sbFRSRegEx, sbFRSWrapAround});
  // Every edit of the text clears the status bar message and re-evaluates the search.
  connect(ceFind, &QComboBox::editTextChanged, this, [this] {
    FStatusBar->SetSimpleText(QString());
    SearchChanged();
  });
  // Wrap Around is not connected here. SetCellSearch takes only the case, whole-word and
  // regular-expression options, and FindOptions reads Wrap Around when a find starts.
  for (QToolButton *b : {sbFRSCaseSens, sbFRSWholeWord, sbFRSRegEx})
    connect(b, &QToolButton::clicked, this, [this] { SearchChanged(); });
  // Only the text of a find that reports success enters the history.
  connect(this, &TfraGridFrame::findFinished, this, [this](bool AFound, const QString &AText) {
    if (AFound) PutInHistory(ceFind, AText);
  });
  // Escape is consumed only while the match table is being built, and then it cancels the find.
  // Otherwise it reaches the box. Enter or F3 finds forward, Shift with either finds backward, and
  // all other keys pass through.
  ceFind->lineEdit()->installEventFilter(new TBoxKeys(this, [this](int AKey, Qt::KeyboardModifiers AMods) {
    if (AKey == Qt::Key_Escape && MatchTableBuilding()) {
      CancelFind();
      return true;
    }
    if (!IsEnter(AKey) && AKey != Qt::Key_F3) return false;
    FindFromBox(!(AMods & Qt::ShiftModifier));
    return true;
  }));

  // Go To.
  ceGoToCol = new QComboBox;
  ceGoToCol->setObjectName(QStringLiteral("ceGoToCol"));
  ceGoToCol->setEditable(true);
  ceGoToCol->setInsertPolicy(QComboBox::NoInsert);
  ceGoToCol->setMaxVisibleItems(20);
  ceGoToCol->setFixedWidth(150);
  ceGoToCol->lineEdit()->setPlaceholderText(QStringLiteral("Column name..."));
  ceGoToCol->lineEdit()->setClearButtonEnabled(true);
  ceGoToRow = new QLineEdit;
  ceGoToRow->setObjectName(QStringLiteral("ceGoToRow"));
  ceGoToRow->setFixedWidth(100);
  ceGoToRow->setPlaceholderText(QStringLiteral("Row #..."));
  ceGoToRow->setClearButtonEnabled(true);
  // The validator is parented to the row edit, so the edit owns it.
  ceGoToRow->setValidator(new TDigitsValidator(ceGoToRow));
  // Selection: the copy settings of the frame.
  auto *cbCopyWithHeaders = CheckBox("cbCopyWithHeaders", QStringLiteral("Headers"), QStringLiteral("Copy with headers"),
                                     FOptions.CopyWithHeaders);
  auto *cbCopyWithRowNum = CheckBox("cbCopyWithRowNum", QStringLiteral("Row #"), QStringLiteral("Copy with row numbers"),
                                    FOptions.CopyWithRowNum);
  addPanel("sbSelectionPanel", QStringLiteral("Selection"), "check", {cbCopyWithHeaders, cbCopyWithRowNum});
  // The check keeps the signal from being emitted when the value is unchanged. Each emit carries
  // both current settings.
  connect(cbCopyWithHeaders, &QCheckBox::toggled, this, [this](bool AOn) {
    if (FOptions.CopyWithHeaders == AOn) return;
    FOptions.CopyWithHeaders = AOn;
    emit copyOptionsChanged(FOptions.CopyWithHeaders, FOptions.CopyWithRowNum);
  });
  connect(cbCopyWithRowNum, &QCheckBox::toggled, this, [this](bool AOn) {
    if (FOptions.CopyWithRowNum == AOn) return;
    FOptions.CopyWithRowNum = AOn;
    emit copyOptionsChanged(FOptions.CopyWithHeaders, FOptions.CopyWithRowNum);
  });

  addPanel("sbGoToPanel", QStringLiteral("Go To"), "search",
           {ceGoToCol, ActionButton(nullptr, Action(QStringLiteral("acGoToNextCol")), "sbGoToNextCol", true),
            ActionButton(nullptr, Action(QStringLiteral("acGoToPrevCol")), "sbGoToPrevCol", true), ceGoToRow});
  // Typed column text sets the header underlay at once and refreshes which Go To commands are
  // enabled.
  connect(ceGoToCol, &QComboBox::editTextChanged, this, [this](const QString &AText) {
    SetColumnSearch(AText);
    UpdatePanelActions();
  });
  connect(ceGoToRow, &QLineEdit::textChanged, this, [this] { UpdatePanelActions(); });
  // A name chosen from the drop-down list goes to the next column of that name.
  connect(ceGoToCol, &QComboBox::activated, this, [this] { Action(QStringLiteral("acGoToNextCol"))->trigger(); });
  // Enter goes to the next column of that name and Shift+Enter to the previous one. The key is
  // consumed either way.
  ceGoToCol->lineEdit()->installEventFilter(new TBoxKeys(this, [this](int AKey, Qt::KeyboardModifiers AMods) {
    if (!IsEnter(AKey)) return false;
    Action(AMods & Qt::ShiftModifier ? QStringLiteral("acGoToPrevCol") : QStringLiteral("acGoToNextCol"))->trigger();
    return true;
  }));
  // Enter runs acGoToRow; modifiers are ignored.
  ceGoToRow->installEventFilter(new TBoxKeys(this, [this](int AKey, Qt::KeyboardModifiers) {
    if (!IsEnter(AKey)) return false;
    Action(QStringLiteral("acGoToRow"))->trigger();
    return true;
  }));

  // Grid View: three exclusive buttons.
  auto *group = new QButtonGroup(this);
  // Exclusive, so only one of the three view buttons stays checked. The regular view starts
  // checked.
  group->setExclusive(true);
  QList<QWidget *> views;
  const struct {
    const char *name;
    const char *hint;
    TGridViewMode mode;
  } viewDefs[] = {{"sbGridViewModeRegular", "Tabular view", gvmRegular},
                  {"sbGridViewModeFlowCells", "Flow cells view", gvmFlowCells},
                  {"sbGridViewModeRecord", "Record view", gvmRecord}};
  for (const auto &d : viewDefs) {
    auto *b = ToggleButton(nullptr, d.name, QString::fromLatin1(d.hint), d.mode == gvmRegular);
    // The caption is the first word of the hint: "Tabular", "Flow" or "Record".
    b->setText(QString::fromLatin1(d.hint).section(u' ', 0, 0));
    group->addButton(b);
    views << b;
    // The mode is copied into a local so the lambda captures it by value.
    const TGridViewMode mode = d.mode;
    connect(b, &QToolButton::clicked, this, [this, mode] { SetGridViewMode(mode); });
  }
  addPanel("sbGridViewPanel", QStringLiteral("Grid View"), "table", views);

  // Edit Table: append, delete, refresh, undo, save; the post button is there but never shown.
  QList<QWidget *> edits;
  const struct {
    const char *action, *name, *icon, *caption;
  } editDefs[] = {{"acNewRecord", "sbNewRecord", "plus", "Append"},
                  {"acDeleteRecord", "sbDeleteRecord", "delete", "Delete"},
                  {"acRefreshTable", "sbRefreshTable", "refresh", "Refresh"},
                  {"acUndoLastChange", "sbUndoLastChange", "", "Undo"},
                  {"acSaveTable", "sbSaveTable", "save", "Save"},
                  {"acPostRecord", "sbPostRecord", "check", "Post"}};
  for (const auto &d : editDefs) {
    QToolButton *b = ActionButton(nullptr, Action(QString::fromLatin1(d.action)), d.name, false);
    b->setText(QString::fromLatin1(d.caption));
    // An entry with an empty icon, such as Undo, keeps its text caption. The others become
    // icon-only.
    if (*d.icon) {
      b->setIcon(KxIcon(QString::fromLatin1(d.icon)));
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    edits << b;
  }
  addPanel("sbEditTablePanel", QStringLiteral("Edit Table"), "table", edits);
  // This runs after addPanel, so the hidden flag is set explicitly. Showing the panel therefore
  // does not show the Post button, and SetPanelExpanded leaves it out of the width.
  edits.last()->setVisible(false);  // sbPostRecord
  // Unlike the other toggles, this connection uses toggled. The writable marks therefore also
  // follow setChecked calls made from SetPanelExpanded.
  connect(loToolbarPanels->findChild<QToolButton *>(QStringLiteral("sbEditTablePanel")), &QToolButton::toggled, this,
          [this](bool AOn) { SetShowWritableMarks(AOn); });

  // Import/Export: the text and JSON/XML settings and the two commands.
  auto *cbExpWithHeader = CheckBox("cbExpWithHeader", QStringLiteral("Headers"),
                                   QStringLiteral("Add headers to exported text file"), true);
  auto *cbExpWithRowNum = CheckBox("cbExpWithRowNum", QStringLiteral("Row #"),
                                   QStringLiteral("Add row numbers to exported text file"), false);
  // The default is the two characters backslash and t, which stand for Tab as the tooltip says.
  auto *edExpSep = new QLineEdit(QStringLiteral("\\t"));
  edExpSep->setObjectName(QStringLiteral("edExpSep"));
  edExpSep->setPlaceholderText(QStringLiteral("Separator"));
  edExpSep->setToolTip(QStringLiteral("Delimiter to be used on export (use \\t for Tab symbol)"));
  edExpSep->setFixedWidth(40);
  auto *cbExpPrettyPrint = CheckBox(
      "cbExpPrettyPrint", QStringLiteral("Format"),
      QStringLiteral("Makes JSON and XML data readable by adding line breaks and indentation (pretty-print)"), false);
  QFrame *txt = FramedGroup("loExpTxt", QStringLiteral("TXT:"),
                            QStringLiteral("Parameters for export to text file: column headers, row numbers, separator"),
                            {cbExpWithHeader, cbExpWithRowNum, edExpSep});
  QFrame *json = FramedGroup("loExpJson", QStringLiteral("JSON/XML:"),
                             QStringLiteral("Parameters for export to JSON and XML"), {cbExpPrettyPrint});
  // The caption derived from the name ("Export") is replaced with "Export...".
  QToolButton *btExport = ActionButton(nullptr, Action(QStringLiteral("acExport")), "btExport", false);
  btExport->setText(QStringLiteral("Export..."));
  QToolButton *btImport = ActionButton(nullptr, Action(QStringLiteral("acImport")), "btImport", false);
  btImport->setText(QStringLiteral("Import..."));
  addPanel("sbExpPanel", QStringLiteral("Import/Export"), "save-as", {txt, json, btExport, btImport});

  // Navigator.
  addPanel("sbNavigatorPanel", QStringLiteral("Navigator"), "chevron-down",
           {ActionButton(nullptr, Action(QStringLiteral("acNavFirst")), "sbNavFirst", false),
            ActionButton(nullptr, Action(QStringLiteral("acNavPrev")), "sbNavPrev", true),
            ActionButton(nullptr, Action(QStringLiteral("acNavNext")), "sbNavNext", true),
            ActionButton(nullptr, Action(QStringLiteral("acNavLast")), "sbNavLast", false)});
  // The commands.
  connect(Action(QStringLiteral("acGoToNextFoundGrid")), &QAction::triggered, this, [this] { FindFromBox(true); });
  connect(Action(QStringLiteral("acGoToPrevFoundGrid")), &QAction::triggered, this, [this] { FindFromBox(false); });
  // The column box's text enters the history only when GoToColumn reports success.
  auto goToCol = [this](bool AForward) {
    if (GoToColumn(ceGoToCol->currentText(), AForward)) PutInHistory(ceGoToCol, ceGoToCol->currentText());
  };
  connect(Action(QStringLiteral("acGoToNextCol")), &QAction::triggered, this, [goToCol] { goToCol(true); });
  connect(Action(QStringLiteral("acGoToPrevCol")), &QAction::triggered, this, [goToCol] { goToCol(false); });
  // The row text holds only digits because of the validator. acGoToRow is disabled while the text
  // is empty.
  connect(Action(QStringLiteral("acGoToRow")), &QAction::triggered, this, [this] { GoToRow(ceGoToRow->text()); });
  // These two commands only expand their panel and never collapse it. The expand also moves focus
  // to the panel's box.
  connect(Action(QStringLiteral("acFind")), &QAction::triggered, this,
          [this] { SetPanelExpanded(QStringLiteral("sbSearchPanel"), true); });
  connect(Action(QStringLiteral("acShowGoToPanel")), &QAction::triggered, this,
          [this] { SetPanelExpanded(QStringLiteral("sbGoToPanel"), true); });
}

// An unknown toggle name gives false.
bool TfraGridFrame::PanelExpanded(const QString &AToggleName) const {
  auto *t = loToolbarPanels->findChild<QToolButton *>(AToggleName);
  return t && t->isChecked();
}

// Signals are blocked while the boxes are set, so the toggled handlers do not run and
// copyOptionsChanged is not emitted back.
void TfraGridFrame::SetCopyOptions(bool AWithHeaders, bool AWithRowNum) {
  FOptions.CopyWithHeaders = AWithHeaders;
  FOptions.CopyWithRowNum = AWithRowNum;
  for (auto [name, on] : {std::pair{"cbCopyWithHeaders", AWithHeaders}, std::pair{"cbCopyWithRowNum", AWithRowNum}})
    if (auto *cb = findChild<QCheckBox *>(QString::fromLatin1(name))) {
      const QSignalBlocker block(cb);
      cb->setChecked(on);
    }
}

void TfraGridFrame::SetPanelExpanded(const QString &AToggleName, bool AExpanded) {
  auto *toggle = loToolbarPanels->findChild<QToolButton *>(AToggleName);
  // An unknown name changes nothing.
  if (!toggle) return;
  QString panelName = AToggleName;
  // The replace is done on a copy because AToggleName is compared again below.
  auto *panel = loToolbarPanels->findChild<QWidget *>(panelName.replace(0, 2, QStringLiteral("lo")));
  // Tool bar repaints are held off while the panel is shown and resized.
  ToolBar->setUpdatesEnabled(false);
  toggle->setChecked(AExpanded);
  if (panel) {
    panel->setVisible(AExpanded);
    // The panel is as wide as its visible controls with their margins, and 8 more.
    if (AExpanded) {
      int w = 0;
      const QMargins m = panel->layout()->contentsMargins();
      for (QWidget *c : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!c->isHidden()) w += c->sizeHint().width() + panel->layout()->spacing();
      panel->setFixedWidth(w + m.left() + m.right() + 8);
    }
  }
  ToolBar->setUpdatesEnabled(true);
  if (AExpanded) {
    QWidget *box = AToggleName == QLatin1String("sbSearchPanel") ? static_cast<QWidget *>(ceFind)
                   : AToggleName == QLatin1String("sbGoToPanel") ? static_cast<QWidget *>(ceGoToCol)
                                                                 : nullptr;
    // Only the Search and Go To panels move focus, and only to a box that is actually visible.
    if (box && box->isVisible()) box->setFocus();
  } else if (CurrentGrid()->isVisible()) {
    CurrentGrid()->setFocus();
  }
  // Expanding or collapsing the Selection panel also switches the row-selection mode.
  if (AToggleName == QLatin1String("sbSelectionPanel")) SetRowSelectionMode(AExpanded);
}

// The list is refilled from FGrid's column names while keeping the typed text. Returning early
// covers calls made before CreatePanels. Blocking signals keeps the column search from rerunning.
void TfraGridFrame::FillGoToColList() {
  if (!ceGoToCol) return;
  const QSignalBlocker block(ceGoToCol);
  const QString text = ceGoToCol->currentText();
  ceGoToCol->clear();
  for (int i = 0; i < FGrid->ColumnCount(); ++i) ceGoToCol->addItem(FGrid->GetColumn(i)->Fieldname());
  // An index of -1 means no list item is selected, even when the text equals a name.
  ceGoToCol->setCurrentIndex(-1);
  ceGoToCol->setEditText(text);
}

// The toggles are read at the moment of the call, so each find uses the current settings.
TfraGridFrame::TFindOptions TfraGridFrame::FindOptions() const {
  TFindOptions o;
  o.CaseSensitive = sbFRSCaseSens->isChecked();
  o.WholeWord = sbFRSWholeWord->isChecked();
  o.RegEx = sbFRSRegEx->isChecked();
  o.WrapAround = sbFRSWrapAround->isChecked();
  return o;
}

// The search text or a toggle changed: the match table goes, the highlights follow the text at once.
void TfraGridFrame::SearchChanged() {
  // Runs on every edit of the text and on every click of a search toggle. An empty text gives
  // SetCellSearch nothing to underlay.
  InvalidateFind();
  const TFindOptions o = FindOptions();
  SetCellSearch(ceFind->currentText(), o.CaseSensitive, o.WholeWord, o.RegEx);
  UpdatePanelActions();
}

void TfraGridFrame::FindFromBox(bool AForward) {
  const QString text = ceFind->currentText();
  // Nothing happens for an empty text or while a search is already running.
  if (text.isEmpty() || FSearchInProgress) return;
  // A find that succeeds puts its text in the history (findFinished), also one that waited.
  AForward ? FindNext(text, FindOptions()) : FindPrev(text, FindOptions());
  // Refreshed because starting a find can change FSearchInProgress.
  UpdatePanelActions();
}

void TfraGridFrame::UpdatePanelActions() {
  // Returns early before CreatePanels has built the boxes.
  if (!ceFind) return;
  // Find needs text, no running search and an active query. The Go To column commands need text
  // and an active query, while Go To Row and the panel commands depend on the current grid having
  // rows.
  const bool canFind = !ceFind->currentText().isEmpty() && !FSearchInProgress && FQuery->active();
  Action(QStringLiteral("acGoToNextFoundGrid"))->setEnabled(canFind);
  Action(QStringLiteral("acGoToPrevFoundGrid"))->setEnabled(canFind);
  const bool canCol = !ceGoToCol->currentText().isEmpty() && FQuery->active();
  Action(QStringLiteral("acGoToNextCol"))->setEnabled(canCol);
  Action(QStringLiteral("acGoToPrevCol"))->setEnabled(canCol);
  Action(QStringLiteral("acGoToRow"))->setEnabled(!ceGoToRow->text().isEmpty() && CurrentGrid()->RowCount() > 0);
  const bool hasRows = CurrentGrid()->RowCount() > 0;
  Action(QStringLiteral("acFind"))->setEnabled(hasRows);
  Action(QStringLiteral("acShowGoToPanel"))->setEnabled(hasRows);
}

}  // namespace qrv
