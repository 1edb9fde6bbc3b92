#pragma once
// TTabRow: the query tabs' headers in the window's flowing tab row. The row also holds the window's own
// buttons before the headers; the row only ever moves headers, never those buttons. Headers wrap onto
// further lines of the row, which grows so that every line stays visible.
//
// It keeps the headers and their order and follows the user's gestures on them: a click activates a
// header's page, dragging a header over another exchanges the two in the row (the pages keep their
// order), the close area asks to close. What a page change or a close means is the owner's business:
// the row says it through its signals.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace qrv {

class TFlowLayout;
class TfraSQLTab;

class TTabRow : public QObject {
  Q_OBJECT
 public:
  // ALayout: the flow layout of the row widget; headers are added after the controls it holds.
  TTabRow(TFlowLayout *ALayout, QObject *AParent);

  // A new header for APage at the end of the row.
  TfraSQLTab *AddTab(QWidget *APage, int ATag, const QString &ACaption);
  // Removes and deletes the header of APage.
  void RemoveTab(QWidget *APage);
  // The headers in the row's order.
  QList<TfraSQLTab *> Tabs() const;
  TfraSQLTab *TabOf(const QWidget *APage) const;
  // APage's header becomes current, every other header loses it (null: none is current).
  void SetCurrent(const QWidget *APage);
  // Exchanges two headers in the row; false when either is not a header of the row.
  bool Exchange(TfraSQLTab *AFirst, TfraSQLTab *ASecond);
  // Asks for the row to be laid out again (once, when the window next handles its events) so that its
  // height covers every line of headers.
  void Adjust();
  QWidget *RowWidget() const;

 signals:
  void activateRequested(QWidget *APage);
  void closeRequested(QWidget *APage);
  void orderChanged();

 private:
  void OnDragMoved(TfraSQLTab *ATab, const QPoint &AGlobalPos);
  int IndexInRow(const QWidget *AWidget) const;

  TFlowLayout *FLayout;
  QList<QPointer<TfraSQLTab>> FTabs;
};

}  // namespace qrv
