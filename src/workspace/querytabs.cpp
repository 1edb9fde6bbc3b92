#include "workspace/querytabs.h"

#include <QTabWidget>

#include "core/actioncontext.h"
#include "library/kxmemo.h"
#include "workspace/sqlframe.h"

namespace qrv {

TQueryTabs::TQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager)
    : QObject(&AWindow), FWindow(AWindow), FManager(AManager) {
  setObjectName(QStringLiteral("QueryTabs"));
  FWindow.SetServices(this);
  FWindow.AL()->SetExecute(FWindow.AL()->acNewQuery, [this] { NewQuery(); });
}

// A child of the window: it goes with the window, which asks nothing of it any more by then.
TQueryTabs::~TQueryTabs() = default;

TfraSQLFrame *TQueryTabs::NewQuery(const QString &ADatabase) {
  QTabWidget *tc = FWindow.PageControl();
  auto *frame = new TfraSQLFrame(FManager, FWindow.Settings(), tc);
  connect(frame, &TfraSQLFrame::toolTipRequested, &FWindow, &TfrmQRV::ShowStatusBarToolTip);
  FFrames.append(frame);
  const QString db = ADatabase.isEmpty() ? FWindow.DefaultDB() : ADatabase;
  tc->addTab(frame, QStringLiteral("Query%1").arg(++FTabCounter));
  tc->setCurrentWidget(frame);
  frame->SetDatabase(db);
  frame->MemoCode()->setFocus();
  return frame;
}

TfraSQLFrame *TQueryTabs::OpenScript(const QString &ADatabase, const QString &ASQLText) {
  TfraSQLFrame *f = NewQuery(ADatabase);
  QString text = ASQLText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  f->MemoCode()->setPlainText(text);
  return f;
}

TfraSQLFrame *TQueryTabs::OpenConnectionJob(const QString &ADatabase, const TConnectionJob &AJob) {
  TfraSQLFrame *f = NewQuery(ADatabase);
  f->ExecuteConnectionJob(AJob);
  return f;
}

TfraSQLFrame *TQueryTabs::CurrentFrame() const {
  return qobject_cast<TfraSQLFrame *>(FWindow.PageControl()->currentWidget());
}

QList<TfraSQLFrame *> TQueryTabs::Frames() const {
  QList<TfraSQLFrame *> r;
  for (const QPointer<TfraSQLFrame> &f : FFrames)
    if (f) r.append(f);
  return r;
}

bool TQueryTabs::CloseTab(TfraSQLFrame *AFrame) {
  if (!AFrame || !AFrame->CanClose()) return false;
  AFrame->StopSQL();
  FFrames.removeAll(AFrame);
  const int i = FWindow.PageControl()->indexOf(AFrame);
  if (i >= 0) FWindow.PageControl()->removeTab(i);
  delete AFrame;
  return true;
}

bool TQueryTabs::CloseAllTabs(bool) {
  for (TfraSQLFrame *f : Frames())
    if (!CloseTab(f)) return false;
  return true;
}

int TQueryTabs::ResultPanelHeight() const {
  TfraSQLFrame *f = CurrentFrame();
  return f && f->MemoCode()->isVisible() ? f->RSPanelHeight() : 0;
}

TQueryTabs *AttachQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager) {
  return new TQueryTabs(AWindow, AManager);
}

}  // namespace qrv
