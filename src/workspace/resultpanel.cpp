/*
 * Shows a query tab's results: a tab widget with a Datasets page that stacks grid frames and a
 * Messages page holding a read-only text log. Each grid is an Entry recording its frame, the run
 * index, a fill flag, a stored height and an optional splitter. TRSPage::Relayout stacks the
 * fixed-height frames top down, each followed by its splitter, and gives the first fill frame
 * whatever height remains. TRSSplitter drags change an entry's stored height and trigger a new
 * layout. FResultSetsCount is kept in step with FEntries by CreateNewGrid, CloseFrame and
 * DestroyRSComponents.
 */
#include "workspace/resultpanel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "library/kxgrid.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace {

constexpr int kSplitterHeight = 4;

QString TabSizeSheet(int AWidth, int AHeight) {
  // Setting min, max and width to the same value pins every tab to exactly that size.
  return QStringLiteral("QTabBar::tab { min-width: %1px; max-width: %1px; width: %1px; min-height: %2px; "
                        "max-height: %2px; height: %2px; padding: 0px; margin: 0px; }")
      .arg(AWidth)
      .arg(AHeight);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TResultPanel::TResultPanel(const TGridFrameOptions &AOptions, QWidget *AParent)
    : QWidget(AParent), FOptions(AOptions) {
  setObjectName(QStringLiteral("loBottom"));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  tcRS = new QTabWidget(this);
  tcRS->setObjectName(QStringLiteral("tcRS"));
  tcRS->setTabPosition(QTabWidget::North);
  tcRS->setDocumentMode(true);
  // Starts with near-invisible tabs (0 by 5 px) until SetTCRSTabsSize gives them 80 by 26.
  tcRS->tabBar()->setStyleSheet(TabSizeSheet(0, 5));
  lay->addWidget(tcRS);

  tiRS = new TRSPage(this);
  tiRS->setObjectName(QStringLiteral("tiRS"));
  lbNoRSReturned = new QLabel(QStringLiteral("No datasets returned"), tiRS);
  lbNoRSReturned->setObjectName(QStringLiteral("lbNoRSReturned"));
  lbNoRSReturned->setAlignment(Qt::AlignCenter);
  tcRS->addTab(tiRS, QStringLiteral("Datasets"));

  tiMessages = new QWidget(this);
  tiMessages->setObjectName(QStringLiteral("tiMessages"));
  auto *ml = new QVBoxLayout(tiMessages);
  ml->setContentsMargins(0, 0, 0, 0);
  mMessages = new TKxMemo(tiMessages);
  mMessages->setObjectName(QStringLiteral("mMessages"));
  mMessages->setReadOnly(true);
  mMessages->setTabChangesFocus(true);
  mMessages->setFont(QFont(QStringLiteral("Consolas"), 14));
  ml->addWidget(mMessages);
  tcRS->addTab(tiMessages, QStringLiteral("Messages"));
}

TResultPanel::~TResultPanel() {
  // The frames close their data before the page goes.
  for (Entry &e : FEntries)
    if (e.frame) e.frame->CloseGridFrame();
}

// Returns 0 when the tab bar is hidden, so the height split then uses the whole widget.
int TResultPanel::HeaderHeight() const { return tcRS->tabBar()->isVisible() ? tcRS->tabBar()->height() : 0; }

TfraGridFrame *TResultPanel::CreateNewGrid(int AIndex) {
  // With FLastIndex 3, a request for 2 becomes 4, so frame and splitter names stay unique.
  if (AIndex <= FLastIndex) AIndex = FLastIndex + 1;  // a live index is never given twice
  FLastIndex = AIndex;
  auto *f = new TfraGridFrame(tiRS, FOptions);
  f->setObjectName(QStringLiteral("fraRS%1").arg(AIndex));
  f->SetUseInSQLFrame(true);
  f->setProperty("Tag", AIndex);
  if (f->Grid()) f->Grid()->setProperty("Tag", AIndex);
  Entry e;
  e.frame = f;
  e.index = AIndex;
  // Each new frame starts as the fill frame. Relayout gives later fill entries zero height, so the
  // first fill frame is the one that shows.
  e.fill = true;
  e.height = tiRS->height();
  FEntries.append(e);
  ++FResultSetsCount;
  connect(f, &TfraGridFrame::closeRequested, this, [this, f] { CloseFrame(f); });
  f->show();
  tiRS->Relayout();
  return f;
}

void TResultPanel::CreateNewSplitter(int AIndex) {
  const int i = EntryOfIndex(AIndex);
  if (i < 0) return;
  Entry &e = FEntries[i];
  e.fill = false;
  // The entry stops filling and keeps its stored height, above a splitter that can resize it; a
  // second call reuses the existing splitter.
  if (!e.splitter) {
    e.splitter = new TRSSplitter(this, AIndex, tiRS);
    e.splitter->setObjectName(QStringLiteral("splGrids%1").arg(AIndex));
    e.splitter->show();
  }
  tiRS->Relayout();
}

void TResultPanel::DestroyRSComponents() {
  // The list is copied and emptied first, so any layout run during the deletes sees no entries.
  const QList<Entry> entries = FEntries;
  FEntries.clear();
  for (const Entry &e : entries) {
    if (e.frame) {
      e.frame->CloseGridFrame();
      delete e.frame.data();
    }
    delete e.splitter;
  }
  FResultSetsCount = 0;
  // Indices restart from 1 for the next run.
  FLastIndex = 0;
  tiRS->Relayout();
}

void TResultPanel::AdjustRSGridHeights() {
  lbNoRSReturned->setVisible(FResultSetsCount == 0);
  if (FResultSetsCount == 0) return;
  // With a 626 px widget, a 26 px header and 3 sets, each entry gets 200 px; the fill frame
  // ignores its stored height.
  const int h = (tcRS->height() - HeaderHeight()) / FResultSetsCount;
  for (Entry &e : FEntries) e.height = h;
  tiRS->Relayout();
}

void TResultPanel::SetTCRSTabsSize() {
  tcRS->tabBar()->setStyleSheet(TabSizeSheet(80, 26));
  tcRS->tabBar()->adjustSize();
}

void TResultPanel::SelectDatasets() { tcRS->setCurrentWidget(tiRS); }
void TResultPanel::SelectMessages() { tcRS->setCurrentWidget(tiMessages); }
bool TResultPanel::MessagesSelected() const { return tcRS->currentWidget() == tiMessages; }

QList<TfraGridFrame *> TResultPanel::Frames() const {
  QList<TfraGridFrame *> r;
  for (const Entry &e : FEntries)
    if (e.frame) r.append(e.frame);
  return r;
}

TfraGridFrame *TResultPanel::FrameByIndex(int AIndex) const {
  const int i = EntryOfIndex(AIndex);
  return i < 0 ? nullptr : FEntries.at(i).frame.data();
}

QWidget *TResultPanel::SplitterOf(int AIndex) const {
  const int i = EntryOfIndex(AIndex);
  return i < 0 ? nullptr : FEntries.at(i).splitter;
}

bool TResultPanel::IsFillFrame(const TfraGridFrame *AFrame) const {
  const int i = EntryOf(AFrame);
  return i >= 0 && FEntries.at(i).fill;
}

bool TResultPanel::HasPendingEdits() const {
  for (const Entry &e : FEntries)
    if (e.frame && e.frame->Query().updatesPending()) return true;
  return false;
}

int TResultPanel::AskSave(const QString &AText) {
  // An installed handler replaces the dialog, for example where no dialog may be shown.
  if (FAskHandler) return FAskHandler(AText);
  return ShowMessageDlg(AText, TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNoCancel, mrYes);
}

bool TResultPanel::ConfirmDropEdits() {
  QList<TfraGridFrame *> pending;
  for (const Entry &e : FEntries)
    if (e.frame && e.frame->Query().updatesPending()) pending.append(e.frame);
  // Returns true when the caller may drop the data. No discards the changes, while Cancel or a
  // missing save handler keeps them.
  if (pending.isEmpty()) return true;
  const int r = AskSave(QStringLiteral("There are unsaved changes in the datasets. Save them?"));
  if (r == mrNo) return true;
  if (r != mrYes || !FSaveHandler) return false;
  // Saving stops at the first frame whose save fails, and later frames are left unsaved.
  for (TfraGridFrame *f : pending)
    if (!FSaveHandler(f)) return false;
  return true;
}

bool TResultPanel::CloseFrame(TfraGridFrame *AFrame) {
  const int i = EntryOf(AFrame);
  if (i < 0) return false;
  // The last frame is never closed; the panel asks to be hidden instead.
  if (FResultSetsCount <= 1) {
    emit hideRequested();
    return false;
  }
  if (AFrame->Query().updatesPending()) {
    const int r = AskSave(QStringLiteral("There are unsaved changes in the dataset. Save them?"));
    if (r == mrCancel || r == mrNone) return false;
    // No closes the frame without saving; Yes closes it only after a successful save.
    if (r == mrYes && !(FSaveHandler && FSaveHandler(AFrame))) return false;
  }
  // Repaints are suspended while splitters are deleted and the layout changes.
  setUpdatesEnabled(false);
  Entry &e = FEntries[i];
  if (e.splitter) {
    // The pointer is cleared, so RemoveEntry's delete of the same splitter deletes nothing.
    delete e.splitter;
    e.splitter = nullptr;
  } else {
    // The last frame filled the page: the nearest frame above that has a splitter takes its place.
    for (int k = i - 1; k >= 0; --k) {
      Entry &above = FEntries[k];
      if (!above.splitter) continue;
      delete above.splitter;
      above.splitter = nullptr;
      above.fill = true;
      break;
    }
  }
  RemoveEntry(i);
  --FResultSetsCount;
  tiRS->Relayout();
  setUpdatesEnabled(true);
  return true;
}

void TResultPanel::RemoveEntry(int AEntry) {
  Entry e = FEntries.takeAt(AEntry);
  delete e.splitter;
  if (e.frame) {
    e.frame->CloseGridFrame();
    // The close button's signal is still being delivered: the frame goes once it has returned.
    e.frame->hide();
    e.frame->deleteLater();
  }
}

void TResultPanel::AddMessage(const QString &AText) {
  // Appends at the end of the document without adding a newline, so the text must end with its own
  // line break, as SqlErrorText's does.
  QTextCursor c(mMessages->document());
  c.movePosition(QTextCursor::End);
  QString t = AText;
  // CRLF becomes LF so that no empty line shows up between lines.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  c.insertText(t);
}

void TResultPanel::ClearMessages() { mMessages->clear(); }

// Linear search that returns -1 when the frame is not in the panel.
int TResultPanel::EntryOf(const TfraGridFrame *AFrame) const {
  for (int i = 0; i < FEntries.size(); ++i)
    if (FEntries.at(i).frame == AFrame) return i;
  return -1;
}

// Looks up by run index rather than list position, since positions shift when a frame is closed.
int TResultPanel::EntryOfIndex(int AIndex) const {
  for (int i = 0; i < FEntries.size(); ++i)
    if (FEntries.at(i).index == AIndex) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------------------

TRSPage::TRSPage(TResultPanel *APanel) : QWidget(APanel), FPanel(APanel) {}

void TRSPage::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  Relayout();
}

void TRSPage::Relayout() {
  const int w = width();
  // The "no datasets" label always covers the whole page; AdjustRSGridHeights decides whether it
  // is visible.
  FPanel->lbNoRSReturned->setGeometry(0, 0, w, height());
  int y = 0;
  const TResultPanel::Entry *fill = nullptr;
  for (const TResultPanel::Entry &e : FPanel->FEntries) {
    if (!e.frame) continue;
    if (e.fill && !fill) {
      fill = &e;
      continue;
    }
    // Fill entries after the first collapse to zero height.
    const int h = e.fill ? 0 : e.height;
    e.frame->setGeometry(0, y, w, h);
    y += h;
    if (e.splitter) {
      e.splitter->setGeometry(0, y, w, kSplitterHeight);
      y += kSplitterHeight;
    }
  }
  if (fill) {
    fill->frame->setGeometry(0, y, w, qMax(0, height() - y));
    // A splitter on the fill frame is moved to the bottom edge with zero height, which hides it.
    if (fill->splitter) fill->splitter->setGeometry(0, height(), w, 0);
  }
}

// ---------------------------------------------------------------------------------------------------------

TRSSplitter::TRSSplitter(TResultPanel *APanel, int AIndex, QWidget *AParent)
    : QWidget(AParent), FPanel(APanel), FIndex(AIndex) {
  setCursor(Qt::SizeVerCursor);
  setFixedHeight(kSplitterHeight);
}

void TRSSplitter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // Draws a 10 px grip line centred on the bar.
  const int c = width() / 2;
  p.drawLine(c - 5, 2, c + 5, 2);
}

void TRSSplitter::mousePressEvent(QMouseEvent *AEvent) {
  // Global coordinates are used because the splitter itself moves as the entry grows.
  FStartY = int(AEvent->globalPosition().y());
  const int i = FPanel->EntryOfIndex(FIndex);
  FStartHeight = i < 0 ? 0 : FPanel->FEntries.at(i).height;
}

void TRSSplitter::mouseMoveEvent(QMouseEvent *AEvent) {
  if (!(AEvent->buttons() & Qt::LeftButton)) return;
  const int i = FPanel->EntryOfIndex(FIndex);
  if (i < 0) return;
  // The new height is the height at press plus the drag distance, at least 20 px; a drag of 30 px
  // up from 100 px gives 70.
  FPanel->FEntries[i].height = qMax(20, FStartHeight + int(AEvent->globalPosition().y()) - FStartY);
  FPanel->tiRS->Relayout();
}

}  // namespace qrv
