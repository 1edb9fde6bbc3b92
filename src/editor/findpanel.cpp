/*
 * Builds the floating find-and-replace frame: a top row with the find box and buttons, a
 * fixed-height details area and a status row whose left end is a hand-painted resize handle.
 * Button clicks and option toggles are passed on unchanged as the panel's own signals. Key presses
 * in both line edits, and the handle's paint and mouse events, go through eventFilter. The height
 * is fixed from constants and follows the details area through fitHeight. Position and width
 * change only by drags: the background moves the panel, and the handle moves its left edge while
 * the right edge stays put.
 */
#include "editor/findpanel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace qrv {

namespace {

constexpr int kPanelWidth = 321;
constexpr int kDetailsHeight = 71;
constexpr int kStatusHeight = 20;
// Dragging the handle rightwards narrows the panel only while it is wider than this.
constexpr int kMinWidthToNarrow = 200;

QToolButton *MakeButton(QWidget *parent, const char *name, const QString &text, const QString &hint,
                        bool checkable = false) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QLatin1StringView(name));
  b->setText(text);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  // Tab focus only, so a click on a button leaves the keyboard focus in the box the user was
  // typing in.
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

QComboBox *MakeCombo(QWidget *parent, const char *name, const QString &prompt) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1StringView(name));
  c->setEditable(true);
  // The combo never adds typed text on its own; history goes in only through
  // AddNewItemToComboEdit.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  c->lineEdit()->setPlaceholderText(prompt);
  // The clear button shows only while the box holds text, and empties it.
  c->lineEdit()->setClearButtonEnabled(true);
  return c;
}

}  // namespace

TFindPanel::TFindPanel(QWidget *AParent) : QFrame(AParent) {
  setObjectName(QStringLiteral("pnMemoCodeFind"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);

  ceFind = MakeCombo(this, "ceFind", tr("Text to find..."));
  sbFindPrev = MakeButton(this, "sbFindPrev", QStringLiteral("\u25B2"), tr("Go to previous found"));
  sbFindNext = MakeButton(this, "sbFindNext", QStringLiteral("\u25BC"), tr("Go to next found"));
  // Holding one of these buttons repeats clicked, and so repeats the step to the next or previous
  // match.
  for (QToolButton *b : {sbFindPrev, sbFindNext}) b->setAutoRepeat(true);
  sbFRDetails = MakeButton(this, "sbFRDetails", QStringLiteral("\u2026"),
                           tr("Show/hide search options and Replace controls"), true);

  loFRDetails = new QWidget(this);
  loFRDetails->setObjectName(QStringLiteral("loFRDetails"));
  loFRDetails->setFixedHeight(kDetailsHeight);
  ceReplace = MakeCombo(loFRDetails, "ceReplace", tr("Replace with..."));
  sbFRReplace = MakeButton(loFRDetails, "sbFRReplace", tr("Replace"), tr("Replace next occurrence"));
  sbFRReplaceAll = MakeButton(loFRDetails, "sbFRReplaceAll", tr("All"), tr("Replace all occurrences"));
  sbFRSCaseSens = MakeButton(loFRDetails, "sbFRSCaseSens", QStringLiteral("Aa"), tr("Case sensitive"), true);
  sbFRSWholeWord = MakeButton(loFRDetails, "sbFRSWholeWord", QStringLiteral("ab"), tr("Whole word"), true);
  sbFRSRegEx = MakeButton(loFRDetails, "sbFRSRegEx", QStringLiteral(".*"), tr("Regular expression"), true);
  sbFRSWrapAround = MakeButton(loFRDetails, "sbFRSWrapAround", QStringLiteral("\u21BB"), tr("Wrap around"), true);
  // Checked from the start, matching the default WrapAround of TFindOptions.
  sbFRSWrapAround->setChecked(true);

  loFRStatusBar = new QWidget(this);
  loFRStatusBar->setObjectName(QStringLiteral("loFRStatusBar"));
  loFRStatusBar->setFixedHeight(kStatusHeight);
  // Added first to the status row's layout, so it sits at the row's left end; eventFilter paints
  // it and drives the resizing.
  splFRResize = new QWidget(loFRStatusBar);
  splFRResize->setObjectName(QStringLiteral("splFRResize"));
  splFRResize->setFixedWidth(20);
  splFRResize->setCursor(Qt::SizeHorCursor);
  laFRStatusBar = new QLabel(loFRStatusBar);
  laFRStatusBar->setObjectName(QStringLiteral("laFRStatusBar"));

  auto *top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(ceFind);
  top->addWidget(sbFindPrev);
  top->addWidget(sbFindNext);
  top->addWidget(sbFRDetails);

  auto *replaceRow = new QHBoxLayout;
  replaceRow->setContentsMargins(0, 0, 0, 0);
  replaceRow->addWidget(ceReplace);
  replaceRow->addWidget(sbFRReplace);
  replaceRow->addWidget(sbFRReplaceAll);
  auto *optionRow = new QHBoxLayout;
  optionRow->setContentsMargins(0, 0, 0, 0);
  for (QToolButton *b : {sbFRSCaseSens, sbFRSWholeWord, sbFRSRegEx, sbFRSWrapAround}) optionRow->addWidget(b);
  optionRow->addStretch();
  auto *details = new QVBoxLayout(loFRDetails);
  details->setContentsMargins(0, 0, 0, 0);
  details->addLayout(replaceRow);
  details->addLayout(optionRow);

  auto *status = new QHBoxLayout(loFRStatusBar);
  status->setContentsMargins(0, 0, 0, 0);
  status->addWidget(splFRResize);
  status->addWidget(laFRStatusBar, 1);

  auto *all = new QVBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 2);
  all->setSpacing(2);
  all->addLayout(top);
  all->addWidget(loFRDetails);
  all->addStretch();
  all->addWidget(loFRStatusBar);

  // Emitted for every change of the box's text, whether typed or set by SetFindText.
  connect(ceFind, &QComboBox::editTextChanged, this, &TFindPanel::findTextChanged);
  for (QToolButton *b : {sbFRSCaseSens, sbFRSWholeWord, sbFRSRegEx, sbFRSWrapAround})
    connect(b, &QToolButton::toggled, this, &TFindPanel::optionsChanged);
  connect(sbFindNext, &QToolButton::clicked, this, &TFindPanel::nextRequested);
  connect(sbFindPrev, &QToolButton::clicked, this, &TFindPanel::prevRequested);
  connect(sbFRReplace, &QToolButton::clicked, this, &TFindPanel::replaceNextRequested);
  connect(sbFRReplaceAll, &QToolButton::clicked, this, &TFindPanel::replaceAllRequested);
  // Goes through SetDetailsShown, which checks the button only when its state differs, so the
  // toggled signal cannot loop.
  connect(sbFRDetails, &QToolButton::toggled, this, [this](bool on) { SetDetailsShown(on); });

  // Filtering the line edits rather than the combos sees a key before the line edit acts on it.
  ceFind->lineEdit()->installEventFilter(this);
  ceReplace->lineEdit()->installEventFilter(this);
  splFRResize->installEventFilter(this);

  resize(kPanelWidth, height());
  // Also gives the panel its first fixed height, 20 + 44 = 64, before it is ever shown.
  SetDetailsShown(false);
  hide();
}

QString TFindPanel::FindText() const { return ceFind->currentText(); }
void TFindPanel::SetFindText(const QString &AText) { ceFind->setEditText(AText); }
QString TFindPanel::ReplaceText() const { return ceReplace->currentText(); }
void TFindPanel::SetReplaceText(const QString &AText) { ceReplace->setEditText(AText); }

TFindOptions TFindPanel::Options() const {
  TFindOptions o;
  o.CaseSensitive = sbFRSCaseSens->isChecked();
  o.WholeWord = sbFRSWholeWord->isChecked();
  o.RegEx = sbFRSRegEx->isChecked();
  o.WrapAround = sbFRSWrapAround->isChecked();
  return o;
}

void TFindPanel::SetOptions(const TFindOptions &AOptions) {
  sbFRSCaseSens->setChecked(AOptions.CaseSensitive);
  sbFRSWholeWord->setChecked(AOptions.WholeWord);
  sbFRSRegEx->setChecked(AOptions.RegEx);
  sbFRSWrapAround->setChecked(AOptions.WrapAround);
}

QString TFindPanel::StatusText() const { return laFRStatusBar->text(); }
void TFindPanel::SetStatusText(const QString &AText) { laFRStatusBar->setText(AText); }

// isHidden, not isVisible: the answer stays right while the panel itself is hidden, when every
// child would report not visible.
bool TFindPanel::DetailsShown() const { return !loFRDetails->isHidden(); }

void TFindPanel::SetDetailsShown(bool AShown) {
  loFRDetails->setVisible(AShown);
  // The guard stops the toggled connection from calling back into this method.
  if (sbFRDetails->isChecked() != AShown) sbFRDetails->setChecked(AShown);
  fitHeight();
}

void TFindPanel::fitHeight() {
  // With the details shown, 20 + 44 + 71 = 135; without them, 64.
  setFixedHeight(kStatusHeight + 44 + (DetailsShown() ? kDetailsHeight : 0));
}

void TFindPanel::FocusFindBox() {
  ceFind->lineEdit()->selectAll();
  ceFind->setFocus();
}

void TFindPanel::AddNewItemToComboEdit(QComboBox *ACombo, const QString &AText) {
  // An empty text is never added.
  if (AText.isEmpty()) return;
  for (int i = 0; i < ACombo->count(); ++i)
    if (ACombo->itemText(i).compare(AText, Qt::CaseInsensitive) == 0) return;
  // Blocks the combo's signals, editTextChanged among them, so adding history does not emit
  // findTextChanged.
  const QSignalBlocker block(ACombo);
  ACombo->insertItem(0, AText);
  ACombo->setCurrentIndex(0);
}

void TFindPanel::AddFindHistory(const QString &AText) { AddNewItemToComboEdit(ceFind, AText); }
void TFindPanel::AddReplaceHistory(const QString &AText) { AddNewItemToComboEdit(ceReplace, AText); }

bool TFindPanel::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == splFRResize) {
    switch (AEvent->type()) {
      case QEvent::Paint: {
        // Three diagonal strokes in the gray of the window.
        QPainter p(splFRResize);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().brush(QPalette::Mid), 1));
        const QRectF r = splFRResize->rect();
        // In a 20 by 20 handle c is about 4.4: the strokes run parallel down and right from the
        // left column to the bottom row, each shorter than the one before; the third runs from
        // (4.4, 13.3) to (6.7, 15.6).
        const qreal c = r.height() / 4.5;
        for (int i = 1; i <= 3; ++i)
          p.drawLine(QPointF(r.left() + c, r.top() + c * i), QPointF(r.right() - c * i, r.bottom() - c));
        return true;
      }
      case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(AEvent);
        // Global coordinates, because the handle moves along with the pointer as the panel changes
        // geometry.
        if (me->button() == Qt::LeftButton) FFRXCoord = int(me->globalPosition().x());
        return true;
      }
      case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(AEvent);
        // Moves without the left button go to the handle's default handling.
        if (!(me->buttons() & Qt::LeftButton)) return false;
        const int x = int(me->globalPosition().x());
        const int d = x - FFRXCoord;
        // The right edge stays fixed. For example, a panel at x 100, 321 wide, dragged 10 to the
        // left becomes x 90, 331 wide.
        if (d < 0) {
          setGeometry(this->x() + d, y(), width() - d, height());
          FFRXCoord = x;
        } else if (d > 0 && width() > kMinWidthToNarrow) {
          setGeometry(this->x() + d, y(), width() - d, height());
          FFRXCoord = x;
        }
        return true;
      }
      default:
        return false;
    }
  }
  if (AEvent->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(AEvent);
    const int key = ke->key();
    // Escape closes the panel from either box.
    if (key == Qt::Key_Escape) {
      emit closeRequested();
      return true;
    }
    // Only the find box steps through matches; Shift with Enter or F3 goes backwards. Enter in the
    // replace box is passed on.
    if (AWatched == ceFind->lineEdit() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F3)) {
      if (ke->modifiers() & Qt::ShiftModifier) emit prevRequested();
      else emit nextRequested();
      return true;
    }
  }
  return QFrame::eventFilter(AWatched, AEvent);
}

void TFindPanel::mousePressEvent(QMouseEvent *e) {
  // A global point, because the panel moves under the pointer and local coordinates would shift
  // with each move.
  if (e->button() == Qt::LeftButton) FSearchPanelCoord = e->globalPosition().toPoint();
  QFrame::mousePressEvent(e);
}

void TFindPanel::mouseMoveEvent(QMouseEvent *e) {
  if (e->buttons() & Qt::LeftButton) {
    const QPoint now = e->globalPosition().toPoint();
    // Adds only the pointer's movement since the last event, so the panel keeps its offset from
    // the pointer throughout the drag.
    move(pos() + (now - FSearchPanelCoord));
    FSearchPanelCoord = now;
  }
  QFrame::mouseMoveEvent(e);
}

}  // namespace qrv
