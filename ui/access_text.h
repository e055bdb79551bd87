#ifndef OXLI_UI_ACCESS_TEXT_H_
#define OXLI_UI_ACCESS_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/access/invites.h"

// The words of a password room and its invites, shared by the console's
// commands and the chat window's dialog.
namespace oxli::ui {

// "http://ADDRESS:PORT/", https:// when the room serves TLS; an IPv6 address
// in brackets, so the link works as typed into a browser.
std::string RoomUrl(std::string_view local_ip, std::uint16_t port, bool tls);

// The room's address with the token after "#", which browsers never send in
// a request or a Referer.
std::string InviteLink(std::string_view room_url, std::string_view token);

// "3 uses" or "1 use".
std::string UsesText(int uses);

// The answer to a made invite: its id, uses, end and the link, shown once.
std::string InviteMadeText(const host::access::Invites::Made& made,
                           std::string_view link);

// The answer to /invites, one line each.
std::vector<std::string> InviteListLines(
    const std::vector<host::access::Invites::Listed>& invites);

// The answer to /revoke ID.
std::string RevokeText(std::string_view id, bool revoked);

// The answer to /invite in a room anyone may join.
std::string NoInvitesText(std::string_view room_url);

// The answer to /invite with arguments it cannot take.
std::string InviteUsageText();

// The start line of a password room; how_to_invite names the command.
std::string PasswordRoomLineText(std::string_view how_to_invite);

}  // namespace oxli::ui

#endif  // OXLI_UI_ACCESS_TEXT_H_
