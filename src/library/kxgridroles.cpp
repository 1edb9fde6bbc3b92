/*
 * Builds a cell's value record from its model with one multiData request for the six grid roles,
 * reading each answer by its position in the roles array.
 */
#include "library/kxgridroles.h"

#include <QBrush>
#include <QModelRoleData>

namespace qrv {

TCellVal KxGridCellVal(const QModelIndex &AIndex) {
  TCellVal v;
  if (!AIndex.isValid()) return v;
  QModelRoleData roles[] = {QModelRoleData(crValue), QModelRoleData(crNull), QModelRoleData(crBinary),
                            QModelRoleData(crError), QModelRoleData(crUpdateStatus), QModelRoleData(crFontColor)};
  AIndex.model()->multiData(AIndex, roles);
  v.IsNull = roles[1].data().toBool();
  if (!v.IsNull) v.Value = roles[0].data().toString();
  v.IsBinary = roles[2].data().toBool();
  v.IsError = roles[3].data().toBool();
  const int status = roles[4].data().toInt();
  // A status outside the enum keeps usUnmodified, and a colour of any other type leaves FontColor
  // invalid.
  if (status >= usUnmodified && status <= usDeleted) v.UpdateStatus = TUpdateStatus(status);
  const QVariant &color = roles[5].data();
  if (color.userType() == QMetaType::QColor) v.FontColor = color.value<QColor>();
  else if (color.userType() == QMetaType::QBrush) v.FontColor = color.value<QBrush>().color();
  return v;
}

}  // namespace qrv
