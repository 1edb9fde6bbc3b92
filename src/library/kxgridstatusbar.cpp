/*
 * Lays out four labels in a status bar and refreshes them from its own row and column fields;
 * Watch wires a grid's signals to the setters so the labels follow that grid. Each setter stores
 * its value and redraws only the label it feeds. Row and row count share one label; column and
 * column count share another, and that redraw also shows the stored field type.
 */
#include "library/kxgridstatusbar.h"

namespace qrv {

namespace {

QLabel *makeLabel(QWidget *AParent, int AWidth) {
  auto *l = new QLabel(AParent);
  l->setWordWrap(false);
  l->setTextFormat(Qt::PlainText);
  // A width of zero leaves the label free to size with its text.
  if (AWidth > 0) l->setFixedWidth(AWidth);
  return l;
}

// A count as shown in the status bar: rounded to a whole number, thousands grouped.
QString wholeWithThousands(double AValue, const QLocale &ALocale) {
  QLocale loc = ALocale;
  // Grouping is forced on whatever the locale's options say; 'f' with 0 decimals rounds, so 1234.6
  // shows as 1,235 in an English locale.
  loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
  return loc.toString(AValue, 'f', 0);
}

}  // namespace

TKxGridStatusBar::TKxGridStatusBar(QWidget *AOwner) : QStatusBar(AOwner) {
  setSizeGripEnabled(false);
  setContentsMargins(4, 0, 4, 0);
  lbSimpleText = makeLabel(this, 0);
  lbFieldType = makeLabel(this, 150);
  lbFields = makeLabel(this, 120);
  lbRows = makeLabel(this, 150);
  // The free text goes on the left; the three permanent labels sit on the right.
  addWidget(lbSimpleText);
  addPermanentWidget(lbFieldType);
  addPermanentWidget(lbFields);
  addPermanentWidget(lbRows);
}

QString TKxGridStatusBar::RowsText(double ARow, double ARowCount, const QLocale &ALocale) {
  return QStringLiteral("Row %1 of %2").arg(wholeWithThousands(ARow, ALocale), wholeWithThousands(ARowCount, ALocale));
}

QString TKxGridStatusBar::FieldsText(int AField, int AFieldCount) {
  return QStringLiteral("Col %1 of %2").arg(AField).arg(AFieldCount);
}

void TKxGridStatusBar::SetRow(int AValue) {
  FRow = AValue;
  renderRows();
}

void TKxGridStatusBar::SetRowCount(int AValue) {
  FRowCount = AValue;
  renderRows();
}

void TKxGridStatusBar::SetField(int AValue) {
  FField = AValue;
  renderFields();
}

void TKxGridStatusBar::SetFieldCount(int AValue) {
  FFieldCount = AValue;
  renderFields();
}

void TKxGridStatusBar::SetSimpleText(const QString &AValue) {
  FSimpleText = AValue;
  lbSimpleText->setText(AValue);
}

void TKxGridStatusBar::Watch(TKxGrid *AGrid) {
  // Connections to a previous grid are dropped first, so only one grid drives the labels.
  for (const QMetaObject::Connection &c : FGridConnections) disconnect(c);
  FGridConnections.clear();
  FGrid = AGrid;
  if (!AGrid) return;
  FGridConnections << connect(AGrid, &TKxGrid::currentCellChanged, this, &TKxGridStatusBar::takeCurrent)
                   << connect(AGrid, &TKxGrid::rowCountChanged, this, &TKxGridStatusBar::SetRowCount)
                   << connect(AGrid, &TKxGrid::columnCountChanged, this, &TKxGridStatusBar::SetFieldCount);
  FRowCount = AGrid->RowCount();
  FFieldCount = AGrid->ColumnCount();
  takeCurrent(AGrid->Col(), AGrid->Row());
}

void TKxGridStatusBar::takeCurrent(int ACol, int ARow) {
  // A grid without a current cell reports -1, which gives 0 here.
  FRow = ARow + 1;
  FField = ACol + 1;
  renderRows();
  renderFields();
}

// Uses the default locale.
void TKxGridStatusBar::renderRows() { lbRows->setText(RowsText(FRow, FRowCount)); }

void TKxGridStatusBar::renderFields() {
  lbFields->setText(FieldsText(FField, FFieldCount));
  lbFieldType->setText(FFieldType);
}

}  // namespace qrv
