/*
 * Shows the completion model's rows as a pop-up frame placed over the caret of a SQL memo and
 * drives it from the memo's keys. An event filter on the memo and its viewport lets released keys
 * open the table list (space after a trigger word), the column list (a typed "."), or refilter the
 * list as the user types. Pressed navigation keys are consumed while the pop-up is visible.
 * Choosing a row replaces the word typed before the caret with the row's bare name. One list size
 * (gListSize) is shared by every pop-up: it is applied at each showing, and a user's resize is
 * stored and announced through ListSizeChanged.
 */
#include "editor/completionpopup.h"

#include <QAbstractListModel>
#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/theme.h"
#include "editor/completionmodel.h"
#include "library/kxhighlighter.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"

namespace qrv {

// The rows of the model as a list the view reads.
class TCompletionListModel : public QAbstractListModel {
 public:
  // Holds no rows itself: every call reads the TCompletionModel it was given.
  explicit TCompletionListModel(TCompletionModel *AModel) : FModel(AModel) {}
  int rowCount(const QModelIndex &parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : FModel->Count();
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || index.row() >= FModel->Count()) return QVariant();
    // The list shows the name with its info. UserRole gives the bare name that insertion uses.
    if (role == Qt::DisplayRole) return FModel->Item(index.row()).Name;
    if (role == Qt::UserRole) return FModel->Item(index.row()).NameOnly;
    return QVariant();
  }
  // The model's rows change all at once (load or filter), so the view is told to read everything
  // again.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TCompletionModel *FModel;
};

namespace {

// Shared by every pop-up in the process. It changes only through a user's resize or SetListSize.
QSize gListSize(360, 200);

// The grip at the right of the status row: dragging it resizes the pop-up.
class TSizeGrip : public QWidget {
 public:
  explicit TSizeGrip(QWidget *APopup, QWidget *AParent) : QWidget(AParent), FPopup(APopup) {
    setObjectName(QStringLiteral("splSizeGrip"));
    setFixedWidth(20);
    setCursor(Qt::SizeFDiagCursor);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void mousePressEvent(QMouseEvent *e) override {
    if (e->button() == Qt::LeftButton) FFrom = e->globalPosition().toPoint();
  }
  void mouseMoveEvent(QMouseEvent *e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint p = e->globalPosition().toPoint();
    // Each move resizes by the distance moved since the last event and then moves FFrom. The size
    // never goes below 120 by 80.
    FPopup->resize(std::max(120, FPopup->width() + p.x() - FFrom.x()),
                   std::max(80, FPopup->height() + p.y() - FFrom.y()));
    FFrom = p;
  }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(QColor(kGrayColor));
    const QRectF r = rect();
    // For the 22-pixel status row c is about 4.9, so the three diagonal strokes are spaced evenly
    // across the grip.
    const double c = r.height() / 4.5;
    for (int i = 1; i <= 3; ++i)
      p.drawLine(QPointF(r.right() - c, r.top() + c * i), QPointF(r.left() + c * i, r.bottom() - c));
  }

 private:
  QWidget *FPopup;
  QPoint FFrom;
};

}  // namespace

TCompletionPopup::TCompletionPopup(TKxMemo *AMemo, TCompletionModel *AModel)
    : QFrame(AMemo), FMemo(AMemo), FModel(AModel), FListModel(std::make_unique<TCompletionListModel>(AModel)) {
  setObjectName(QStringLiteral("loCompletion"));
  setFrameShape(QFrame::Box);
  // All parts of the pop-up refuse focus, so keyboard focus stays in the memo and its keys keep
  // passing the event filter.
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);

  grCompletion = new QListView(this);
  grCompletion->setObjectName(QStringLiteral("grCompletion"));
  grCompletion->setModel(FListModel.get());
  grCompletion->setFocusPolicy(Qt::NoFocus);
  grCompletion->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grCompletion->setSelectionBehavior(QAbstractItemView::SelectRows);
  grCompletion->setSelectionMode(QAbstractItemView::SingleSelection);
  grCompletion->setAlternatingRowColors(true);
  grCompletion->setUniformItemSizes(true);
  grCompletion->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  grCompletion->setFont(AMemo->font());
  // One click both chooses a row and inserts it.
  connect(grCompletion, &QListView::clicked, this, [this](const QModelIndex &i) {
    ChooseRow(i.row());
    InsertItemFromCompletionList();
  });

  QWidget *status = new QWidget(this);
  status->setObjectName(QStringLiteral("pnCompletionStatus"));
  status->setFixedHeight(22);
  lbCompletionItems = new QLabel(status);
  lbCompletionItems->setObjectName(QStringLiteral("lbCompletionItems"));
  QLabel *match = new QLabel(QStringLiteral("Match:"), status);
  match->setObjectName(QStringLiteral("lbComplMatch"));
  match->setToolTip(QStringLiteral("Completion list match options"));
  cbComplFromStart = new QCheckBox(QStringLiteral("From Start"), status);
  cbComplFromStart->setObjectName(QStringLiteral("cbComplFromStart"));
  cbComplFromStart->setChecked(AModel->FromStart());
  cbComplFromStart->setFocusPolicy(Qt::NoFocus);
  cbComplSkipAddInfo = new QCheckBox(QStringLiteral("Skip Additional Info"), status);
  cbComplSkipAddInfo->setObjectName(QStringLiteral("cbComplSkipAddInfo"));
  cbComplSkipAddInfo->setChecked(AModel->SkipAddInfo());
  cbComplSkipAddInfo->setFocusPolicy(Qt::NoFocus);
  splSizeGrip = new TSizeGrip(this, status);
  auto *sl = new QHBoxLayout(status);
  sl->setContentsMargins(4, 0, 0, 0);
  sl->setSpacing(6);
  sl->addWidget(lbCompletionItems);
  sl->addStretch(1);
  sl->addWidget(match);
  sl->addWidget(cbComplFromStart);
  sl->addWidget(cbComplSkipAddInfo);
  sl->addWidget(splSizeGrip);
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(1, 1, 1, 1);
  l->setSpacing(0);
  l->addWidget(grCompletion, 1);
  l->addWidget(status);
  // The model's filter is applied again with the new options, and fill shows the result.
  const auto optionsChanged = [this] {
    FModel->SetFromStart(cbComplFromStart->isChecked());
    FModel->SetSkipAddInfo(cbComplSkipAddInfo->isChecked());
    fill();
  };
  connect(cbComplFromStart, &QCheckBox::toggled, this, optionsChanged);
  connect(cbComplSkipAddInfo, &QCheckBox::toggled, this, optionsChanged);

  FShowTables = new QAction(QStringLiteral("Show completion list"), AMemo);
  FShowTables->setObjectName(QStringLiteral("acShowTablesCompletionList"));
  FShowTables->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
  // The shortcut works only while the memo has focus.
  FShowTables->setShortcutContext(Qt::WidgetShortcut);
  AMemo->addAction(FShowTables);
  connect(FShowTables, &QAction::triggered, this, [this] { ShowTables(); });

  resize(gListSize);
  hide();
  // The memo gets key events, but mouse presses go to its viewport, so both are watched.
  AMemo->installEventFilter(this);
  AMemo->viewport()->installEventFilter(this);
}

TCompletionPopup::~TCompletionPopup() {
  // The list model is a member and is destroyed before the QWidget base deletes the view, a child.
  // Detaching it first keeps the view from reading a destroyed model.
  grCompletion->setModel(nullptr);
}

QSize TCompletionPopup::ListSize() { return gListSize; }
void TCompletionPopup::SetListSize(const QSize &ASize) { gListSize = ASize; }

void TCompletionPopup::SetShowShortcut(const QKeySequence &AKeys) { FShowTables->setShortcut(AKeys); }

QString TCompletionPopup::linePrefix() const {
  const QTextCursor c = FMemo->textCursor();
  return c.block().text().left(c.positionInBlock());
}

bool TCompletionPopup::caretInCode() const {
  const QTextCursor c = FMemo->textCursor();
  // The highlighter supplies the lexer state at the start of the caret's line, so strings and
  // comments opened on earlier lines are taken into account.
  const SqlLexState start = FMemo->Highlighter()->StartState(c.block());
  return CompletionCaretPlace(start, linePrefix(), FMemo->HighlightOptions()->Dialect()) == TCaretPlace::Code;
}

bool TCompletionPopup::ShowTables() {
  if (!FMemo) return false;
  const qsizetype caret = FMemo->PosToTextPos(FMemo->CaretPosition());
  const QList<TCompletionAlias> aliases = CompletionGetAliases(FMemo->Text(), caret, FMemo->HighlightOptions()->KeyWords());
  // A failed tree read hides the pop-up instead of showing a stale list.
  if (!FModel->LoadTables(aliases)) {
    HideList();
    return false;
  }
  return showLoaded();
}

bool TCompletionPopup::ShowColumns(const QString &AOwner) {
  if (!FMemo || AOwner.isEmpty()) return false;
  // AOwner is first taken as a table name. Only if that finds no columns is it looked up as an
  // alias of the current statement, and only its first matching alias is tried.
  if (FModel->LoadColumns(AOwner) && FModel->Count() > 0) return showLoaded();
  const qsizetype caret = FMemo->PosToTextPos(FMemo->CaretPosition());
  for (const TCompletionAlias &a : CompletionGetAliases(FMemo->Text(), caret, FMemo->HighlightOptions()->KeyWords()))
    if (a.Alias.compare(AOwner, Qt::CaseInsensitive) == 0) {
      if (FModel->LoadColumns(a.Table) && FModel->Count() > 0) return showLoaded();
      break;
    }
  HideList();
  return false;
}

bool TCompletionPopup::showLoaded() {
  fill();
  if (FModel->Count() == 0) {
    HideList();
    return false;
  }
  // Remembers where the list opened. Later keys close the list when the caret moves back before
  // this point.
  FStart = FMemo->textCursor().position();
  placeAtCaret();
  show();
  raise();
  return true;
}

void TCompletionPopup::placeAtCaret() {
  // Guards the size reset from resizeEvent, so restoring gListSize is not stored as a user resize.
  FPlacing = true;
  resize(gListSize);
  FPlacing = false;
  const QRect caret = FMemo->cursorRect();
  const QPoint below = FMemo->viewport()->mapTo(FMemo, QPoint(caret.left() + 2, caret.bottom() + 4));
  const QPoint above = FMemo->viewport()->mapTo(FMemo, QPoint(caret.left() + 2, caret.top() - 4 - height()));
  int x = std::max(0, std::min(below.x(), FMemo->width() - width()));
  int y = below.y();
  // The pop-up flips above the caret only when it would run past the memo's bottom and there is
  // room above. With a memo height of 300, a height of 200 and a caret from 140 to 150, below
  // gives 354 > 300 but above gives -64, so it stays below.
  if (y + height() > FMemo->height() && above.y() >= 0) y = above.y();
  move(x, y);
}

void TCompletionPopup::HideList() {
  if (isVisible()) hide();
}

void TCompletionPopup::fill() {
  FListModel->Reset();
  lbCompletionItems->setText(QStringLiteral("Items: %1").arg(FModel->Count()));
  // Only a one-row list starts with a row chosen. Otherwise Enter or Tab inserts nothing until the
  // user picks a row, and the key then goes to the memo.
  ChooseRow(FModel->Count() == 1 ? 0 : -1);
}

int TCompletionPopup::ChosenRow() const {
  const QModelIndex i = grCompletion->currentIndex();
  // A current index without a selection (after ChooseRow(-1)) counts as no row.
  return i.isValid() && grCompletion->selectionModel()->isSelected(i) ? i.row() : -1;
}

void TCompletionPopup::ChooseRow(int ARow) {
  if (ARow < 0 || ARow >= FModel->Count()) {
    grCompletion->selectionModel()->clear();
    grCompletion->setCurrentIndex(QModelIndex());
    return;
  }
  const QModelIndex i = FListModel->index(ARow);
  grCompletion->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
  grCompletion->scrollTo(i);
}

bool TCompletionPopup::InsertItemFromCompletionList() {
  const int row = ChosenRow();
  if (row < 0 || !FMemo) return false;
  const QString name = FModel->Item(row).NameOnly;
  QTextCursor c = FMemo->textCursor();
  c.clearSelection();
  const qsizetype typed = CompletionTypedLength(linePrefix());
  c.beginEditBlock();
  // Selects the typed word left of the caret so insertText replaces it. "FROM ord" with "orders"
  // chosen becomes "FROM orders", in a single undo step.
  c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(typed));
  c.insertText(name);
  c.endEditBlock();
  FMemo->setTextCursor(c);
  HideList();
  return true;
}

void TCompletionPopup::resizeEvent(QResizeEvent *e) {
  QFrame::resizeEvent(e);
  if (FPlacing) return;
  // Only a size that differs from the shared one is stored and announced.
  if (size() != gListSize) {
    gListSize = size();
    emit ListSizeChanged(gListSize);
  }
}

bool TCompletionPopup::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (!FMemo) return false;
  switch (AEvent->type()) {
    case QEvent::KeyPress:
      // Returning true keeps a handled key from reaching the memo. Every other event goes on to
      // the memo.
      if (AWatched == FMemo && keyPressed(static_cast<QKeyEvent *>(AEvent))) return true;
      break;
    case QEvent::KeyRelease:
      if (AWatched == FMemo) keyReleased(static_cast<QKeyEvent *>(AEvent));
      break;
    case QEvent::MouseButtonPress:
      if (AWatched == FMemo->viewport()) {
        HideList();
        emit CaretMoved();
      }
      break;
    case QEvent::FocusOut:
      break;
    default:
      break;
  }
  return false;
}

bool TCompletionPopup::keyPressed(QKeyEvent *e) {
  if (!isVisible()) return false;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      return InsertItemFromCompletionList();
    case Qt::Key_Up: {
      const int r = ChosenRow();
      // With no row chosen (-1), Up does nothing and Down chooses row 0. Both keys are consumed
      // either way.
      if (r > 0) ChooseRow(r - 1);
      return true;
    }
    case Qt::Key_Down: {
      const int r = ChosenRow();
      if (r < FModel->Count() - 1) ChooseRow(r + 1);
      return true;
    }
    case Qt::Key_Escape:
      HideList();
      return true;
    default:
      return false;
  }
}

void TCompletionPopup::keyReleased(QKeyEvent *e) {
  const QString prefix = linePrefix();
  if (e->key() == Qt::Key_Space) {
    if (isVisible()) {
      // Ctrl+Space is the default show shortcut. Releasing it must not hide the list it has just
      // opened.
      if (e->modifiers() != Qt::ControlModifier) HideList();
    } else if (prefix.endsWith(u' ') && e->modifiers() == Qt::NoModifier) {
      if (IsCompletionTrigger(CompletionWordBeforeSpace(prefix)) && caretInCode()) ShowTables();
    }
  } else if (e->text() == QLatin1String(".")) {
    if (prefix.endsWith(u'.') && caretInCode()) ShowColumns(CompletionColumnOwner(prefix));
  } else if (isVisible()) {
    switch (e->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
      case Qt::Key_Escape:
      case Qt::Key_Control:
      case Qt::Key_Shift:
      case Qt::Key_Alt:
        break;
      default:
        // Keys such as Backspace that take the caret back before the list's start close it.
        if (FMemo->textCursor().position() < FStart) {
          HideList();
        } else {
          // Right after a "." the typed word is empty, so the whole column list is shown.
          FModel->Filter(prefix.endsWith(u'.') ? QString() : prefix.right(CompletionTypedLength(prefix)));
          fill();
        }
    }
  }
  emit CaretMoved();
}

}  // namespace qrv
