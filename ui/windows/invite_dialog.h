#ifndef OXLI_UI_WINDOWS_INVITE_DIALOG_H_
#define OXLI_UI_WINDOWS_INVITE_DIALOG_H_

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "host/access/invites.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace oxli::ui {

// "Invite…": makes an invite to the password room for so many uses and
// hours, shows its link once and copies it to the clipboard. GUI thread
// only.
class InviteDialog : public QDialog {
 public:
  using MakeInvite = std::function<std::optional<host::access::Invites::Made>(
      const host::access::InviteRequest&)>;

  InviteDialog(QWidget* parent, MakeInvite make);

  // The room's address that links begin with.
  void SetRoomUrl(std::string room_url) { room_url_ = std::move(room_url); }

  // Shows the dialog with no link, ready for a new invite.
  void Begin();

 private:
  void Make();

  MakeInvite make_;
  std::string room_url_;

  QSpinBox* spnUses;
  QSpinBox* spnHours;
  QPushButton* cmdMakeInvite;
  QLineEdit* txtInviteLink;
  QPushButton* cmdCopyInvite;
  QLabel* lblInviteNote;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_INVITE_DIALOG_H_
