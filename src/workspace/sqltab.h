#pragma once
// TfraSQLTab: the header of one query tab in the window's tab row. It shows the tab's caption, an
// underline for the current tab (animated while the mouse is over another header) and its close area,
// which draws a cross, an asterisk while the tab has unsaved changes, or a padlock for a read-only file.
//
// A view only: it says what the user asked for through its signals (activate, close, drag over another
// control, menu) and the tab row and the tabs' owner act on it. It knows its page (TabItem) but never
// touches it.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QVariantAnimation;

namespace qrv {

class TTabCloseArea;

class TfraSQLTab : public QWidget {
  Q_OBJECT
 public:
  enum class TCloseGlyph { Cross, Asterisk, Padlock };

  // ATabItem: the page this header stands for. Named "fraSQLTab" + ATag.
  TfraSQLTab(QWidget *ATabItem, int ATag, QWidget *AParent = nullptr);
  ~TfraSQLTab() override;

  QWidget *TabItem() const { return FTabItem; }
  int Tag() const { return FTag; }

  // The shown text; the header's width follows it (text width + close area + 10).
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  // The caption's hint (the full file name of a user file).
  void SetHint(const QString &AHint);

  // Only this header's own state: the tab row makes the other headers lose it.
  bool IsCurrent() const { return FIsCurrent; }
  void SetIsCurrent(bool AValue);
  bool CanSave() const { return FCanSave; }
  void SetCanSave(bool AValue);
  bool IsReadOnly() const { return FIsReadOnly; }
  void SetIsReadOnly(bool AValue);

  // What the close area shows while the mouse is not over it.
  TCloseGlyph CloseGlyph() const;
  QWidget *CloseArea() const;
  // The width of the underline now (the whole strip for the current header, 0 for others at rest).
  int UnderlineWidth() const;
  // The header's pop-up menu (its owner fills it with the window's commands).
  QMenu *Menu() const { return PM; }
  // Index in the tab row while being dragged, -1 otherwise.
  int DragObjectIndex() const { return FDragObjectIndex; }
  void SetDragObjectIndex(int AIndex) { FDragObjectIndex = AIndex; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // A click or a left press on a header that is not current.
  void activateRequested(TfraSQLTab *ATab);
  // A left press on the header (its drag may start).
  void dragStarted(TfraSQLTab *ATab);
  // The mouse moved with the left button held, outside the header, to AGlobalPos.
  void dragMoved(TfraSQLTab *ATab, const QPoint &AGlobalPos);
  void closeRequested(TfraSQLTab *ATab);

 protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

 private:
  void RestoreUnderline();

  QPointer<QWidget> FTabItem;
  int FTag;
  QString FCaption;
  bool FIsCurrent = false;
  bool FCanSave = false;
  bool FIsReadOnly = false;
  bool FDragging = false;
  int FDragObjectIndex = -1;
  int FUnderline = 0;  // width of the underline now

  QLabel *lbCaption = nullptr;
  TTabCloseArea *rectClose = nullptr;
  QVariantAnimation *aniUnderline = nullptr;
  QMenu *PM = nullptr;
};

}  // namespace qrv
