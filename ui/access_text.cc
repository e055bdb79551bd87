#include "ui/access_text.h"

#include "ui/timestamp.h"

namespace oxli::ui {

std::string RoomUrl(std::string_view local_ip, std::uint16_t port, bool tls) {
  const bool v6 = local_ip.find(':') != std::string_view::npos;
  return std::string(tls ? "https://" : "http://") + (v6 ? "[" : "") +
         std::string(local_ip) + (v6 ? "]" : "") + ":" + std::to_string(port) +
         "/";
}

std::string InviteLink(std::string_view room_url, std::string_view token) {
  return std::string(room_url) + "#invite=" + std::string(token);
}

std::string UsesText(int uses) {
  return std::to_string(uses) + (uses == 1 ? " use" : " uses");
}

std::string InviteMadeText(const host::access::Invites::Made& made,
                           std::string_view link) {
  return "Invite " + std::to_string(made.id) + ", for " + UsesText(made.uses) +
         " until " + Iso8601LocalTime(made.expires) +
         " (shown only now): " + std::string(link);
}

std::vector<std::string> InviteListLines(
    const std::vector<host::access::Invites::Listed>& invites) {
  if (invites.empty()) return {"No invite is open."};
  std::vector<std::string> lines{
      std::to_string(invites.size()) +
      (invites.size() == 1 ? " invite is open:" : " invites are open:")};
  for (const host::access::Invites::Listed& invite : invites) {
    lines.push_back("Invite " + std::to_string(invite.id) + ": " +
                    UsesText(invite.uses_left) + " left, until " +
                    Iso8601LocalTime(invite.expires));
  }
  return lines;
}

std::string RevokeText(std::string_view id, bool revoked) {
  if (id.empty())
    return "/revoke needs an invite's number; /invites lists them.";
  if (revoked) return "Revoked invite " + std::string(id) + ".";
  return "No open invite is numbered " + std::string(id) +
         "; /invites lists them.";
}

std::string NoInvitesText(std::string_view room_url) {
  return "The room has no password: anyone can join at " +
         std::string(room_url) +
         ". Invites are for a room started with --password-file.";
}

std::string InviteUsageText() {
  return "/invite takes up to two whole numbers, USES (1 to " +
         std::to_string(host::access::kMaxInviteUses) + ") and HOURS (1 to " +
         std::to_string(host::access::kMaxInviteHours) +
         "); /help lists the commands.";
}

std::string PasswordRoomLineText(std::string_view how_to_invite) {
  return "> The room has a password: clients join with it or with an invite "
         "(" +
         std::string(how_to_invite) + " makes one); plain clients cannot join.";
}

}  // namespace oxli::ui
