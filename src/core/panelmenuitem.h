#pragma once
// One row of the window's drop-down panels: icon (or check box), text and shortcut text. Bound to an
// action, whose text, icon, hint, enabled and checked state it shows and which a click triggers; or a
// plain button with a text and an icon.
#include <QAbstractButton>
#include <QString>

class QAction;

namespace qrv {

class TPanelMenuItem : public QAbstractButton {
  Q_OBJECT
 public:
  TPanelMenuItem(QAction *action, const QString &shortCutText, QWidget *parent);
  TPanelMenuItem(const QString &text, const QIcon &icon, QWidget *parent);

  QAction *action() const { return FAction; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *e) override;
  void leaveEvent(QEvent *e) override;

 private:
  void init();
  QAction *FAction = nullptr;
  QString FShortCut;
};

}  // namespace qrv
