// What the client's chat window spends on the user list of a full room (the
// host and 32,766 clients): the list replaced and sorted once, as the window
// does, against each name inserted into a sorting list. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QListWidget>
#include <string>
#include <vector>

#include "client/chat_client.h"
#include "protocol/limits.h"
#include "ui/mod_general.h"
#include "ui/windows/frm_client_chat.h"
#include "ui/windows/user_list.h"

namespace oxli::ui {
namespace {

class IgnoringView final : public client::ClientView {
 public:
  void Deliver(client::ClientEvent) override {}
};

std::vector<std::string> FullRoom() {
  std::vector<std::string> names;
  names.reserve(limits::kMaxClientSlot + 1);
  // Spread over the alphabet, as people's names are.
  for (int i = 0; i <= limits::kMaxClientSlot; ++i)
    names.push_back(std::to_string((i * 7919) % 100003) + "user");
  return names;
}

void BM_WindowReplacesTheList(benchmark::State& state) {
  IgnoringView view;
  client::ChatClient client(view);
  ModGeneral general;
  FrmClientChat chat(client, general, [](QWidget*) {}, {});
  const client::ClientEvent list{
      client::ClientEvent::Kind::kUserList, "h:1", {}, {}, FullRoom()};
  for (auto _ : state) chat.ShowClientEvents({list});
  state.SetItemsProcessed(state.iterations() * list.names.size());
}
BENCHMARK(BM_WindowReplacesTheList)->Unit(benchmark::kMillisecond);

void BM_EachNameIntoASortingList(benchmark::State& state) {
  const std::vector<std::string> names = FullRoom();
  QListWidget list;
  list.setSortingEnabled(true);
  for (auto _ : state) {
    list.clear();
    for (const std::string& name : names)
      list.addItem(new UserListItem(QString::fromStdString(name)));
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_EachNameIntoASortingList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxli::ui
