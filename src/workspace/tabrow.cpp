#include "workspace/tabrow.h"

#include <QWidget>

#include "core/flowlayout.h"
#include "workspace/sqltab.h"

namespace qrv {

TTabRow::TTabRow(TFlowLayout *ALayout, QObject *AParent) : QObject(AParent), FLayout(ALayout) {
  setObjectName(QStringLiteral("TabRow"));
}

QWidget *TTabRow::RowWidget() const { return FLayout->parentWidget(); }

TfraSQLTab *TTabRow::AddTab(QWidget *APage, int ATag, const QString &ACaption) {
  auto *tab = new TfraSQLTab(APage, ATag, RowWidget());
  tab->SetCaption(ACaption);
  connect(tab, &TfraSQLTab::activateRequested, this, [this](TfraSQLTab *t) { emit activateRequested(t->TabItem()); });
  connect(tab, &TfraSQLTab::closeRequested, this, [this](TfraSQLTab *t) { emit closeRequested(t->TabItem()); });
  connect(tab, &TfraSQLTab::dragStarted, this, [this](TfraSQLTab *t) { t->SetDragObjectIndex(IndexInRow(t)); });
  connect(tab, &TfraSQLTab::dragMoved, this, &TTabRow::OnDragMoved);
  FLayout->addWidget(tab);
  tab->show();
  FTabs.append(tab);
  Adjust();
  return tab;
}

void TTabRow::RemoveTab(QWidget *APage) {
  TfraSQLTab *tab = TabOf(APage);
  if (!tab) return;
  FTabs.removeAll(tab);
  FLayout->removeWidget(tab);
  // The close area's own click may be what removes the header: it goes once that event is over.
  tab->hide();
  tab->deleteLater();
  Adjust();
}

QList<TfraSQLTab *> TTabRow::Tabs() const {
  QList<TfraSQLTab *> r;
  for (int i = 0; i < FLayout->count(); ++i)
    if (auto *t = qobject_cast<TfraSQLTab *>(FLayout->itemAt(i)->widget())) r.append(t);
  return r;
}

TfraSQLTab *TTabRow::TabOf(const QWidget *APage) const {
  for (const QPointer<TfraSQLTab> &t : FTabs)
    if (t && t->TabItem() == APage) return t;
  return nullptr;
}

void TTabRow::SetCurrent(const QWidget *APage) {
  // Only the headers whose state changes are touched: with many tabs a switch costs two headers' work.
  for (const QPointer<TfraSQLTab> &t : FTabs) {
    const bool current = APage && t && t->TabItem() == APage;
    if (t && t->IsCurrent() != current) t->SetIsCurrent(current);
  }
}

int TTabRow::IndexInRow(const QWidget *AWidget) const {
  for (int i = 0; i < FLayout->count(); ++i)
    if (FLayout->itemAt(i)->widget() == AWidget) return i;
  return -1;
}

bool TTabRow::Exchange(TfraSQLTab *AFirst, TfraSQLTab *ASecond) {
  int a = IndexInRow(AFirst), b = IndexInRow(ASecond);
  if (a < 0 || b < 0 || !FTabs.contains(AFirst) || !FTabs.contains(ASecond)) return false;
  if (a == b) return true;
  if (a > b) {
    std::swap(a, b);
    std::swap(AFirst, ASecond);
  }
  // Taken from the back first so the front index still holds.
  delete FLayout->takeAt(b);
  delete FLayout->takeAt(a);
  FLayout->insertWidget(a, ASecond);
  FLayout->insertWidget(b, AFirst);
  Adjust();
  emit orderChanged();
  return true;
}

void TTabRow::OnDragMoved(TfraSQLTab *ATab, const QPoint &AGlobalPos) {
  QWidget *row = RowWidget();
  QWidget *under = row->childAt(row->mapFromGlobal(AGlobalPos));
  while (under && under->parentWidget() != row) under = under->parentWidget();
  // Only headers trade places: the row's buttons stay where they are.
  auto *other = qobject_cast<TfraSQLTab *>(under);
  if (!other || other == ATab) return;
  if (Exchange(ATab, other)) ATab->SetDragObjectIndex(IndexInRow(ATab));
}

void TTabRow::Adjust() {
  // The row lays itself out once when the window next handles its events, however many headers came or
  // went meanwhile; its height follows its lines of controls (the layout has a height for each width).
  FLayout->invalidate();
  if (QWidget *row = RowWidget()) row->updateGeometry();
}

}  // namespace qrv
