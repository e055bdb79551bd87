/*
 * Delivers room events from a second thread and checks how RoomEventQueue hands them to a callback
 * on the test's own thread. Deliver may be called from the network thread, while the batches
 * arrive once the test thread runs its event loop. QTRY_COMPARE runs that loop; until then the
 * events wait in the queue. The tests cover order, a second flush after the first, a flood and a
 * queue destroyed with a flush pending.
 */
#include "ui/windows/room_event_queue.h"

#include <QTest>
#include <string>
#include <thread>
#include <vector>

#include "host/room/room_view.h"

namespace oxli::ui {

class RoomEventQueueTest : public QObject {
  Q_OBJECT

 private:
  std::vector<std::vector<RoomEvent>> batches_;

  // How a flood is split into batches depends on timing, so the sum over the batches is what can
  // be compared.
  std::size_t EventsRendered() const {
    std::size_t events = 0;
    for (const auto& batch : batches_) events += batch.size();
    return events;
  }

 private slots:
  void init() { batches_.clear(); }

  void eventsFromAnotherThreadShouldArriveInOrderAsOneBatch() {
    RoomEventQueue queue(
        [this](std::vector<RoomEvent> batch) { batches_.push_back(batch); });
    host::RoomView& view = queue;
    constexpr int kLines = 1000;
    std::thread network([&view] {
      view.Deliver(host::RoomEvent::Joined("alice"));
      for (int i = 0; i < kLines; ++i) {
        view.Deliver(
            host::RoomEvent::Message("alice", std::to_string(i), false));
      }
      view.Deliver(host::RoomEvent::UserListRemove("alice"));
    });
    // The thread is finished but the event loop has not run, so all 1002 events must still be
    // waiting, with no callback made.
    network.join();
    QVERIFY(batches_.empty());

    QTRY_COMPARE(batches_.size(), std::size_t{1});
    const std::vector<RoomEvent>& batch = batches_.front();
    QCOMPARE(batch.size(), std::size_t{kLines + 2});
    QCOMPARE(batch.front(), (RoomEvent{RoomEvent::Kind::kJoined, "alice", {}}));
    // The join takes index 0, so message i sits at i + 1: "0" at 1 and "999" at 1000, with the
    // removal last at 1001.
    for (int i = 0; i < kLines; ++i) {
      QCOMPARE(batch[static_cast<std::size_t>(i) + 1].text, std::to_string(i));
    }
    QCOMPARE(batch.back().kind, RoomEvent::Kind::kUserListRemove);
  }

  void aQueueEmptiedByAFlushShouldPostAgain() {
    RoomEventQueue queue(
        [this](std::vector<RoomEvent> batch) { batches_.push_back(batch); });
    host::RoomView& view = queue;
    std::thread([&view] {
      view.Deliver(host::RoomEvent::Connected("10.0.0.1"));
    }).join();
    QTRY_COMPARE(batches_.size(), std::size_t{1});
    // The first flush has emptied the queue by now. Were a new flush not posted for these events,
    // the second batch would never come.
    std::thread([&view] {
      view.Deliver(host::RoomEvent::Left("bob"));
      view.Deliver(host::RoomEvent::UserListAdd("carol"));
    }).join();
    QTRY_COMPARE(batches_.size(), std::size_t{2});
    QCOMPARE(batches_[1].size(), std::size_t{2});
    QCOMPARE(batches_[1][0].nickname, std::string("bob"));
  }

  void aFloodWhileTheWindowIsBusyShouldLoseNothing() {
    RoomEventQueue queue(
        [this](std::vector<RoomEvent> batch) { batches_.push_back(batch); });
    host::RoomView& view = queue;
    constexpr int kLines = 200000;
    std::thread network([&view] {
      for (int i = 0; i < kLines; ++i)
        view.Deliver(host::RoomEvent::Message("a", "x", false));
    });
    // The GUI thread keeps flushing while the network thread delivers.
    QTRY_COMPARE_WITH_TIMEOUT(EventsRendered(), std::size_t{kLines}, 30000);
    network.join();
    // One more turn of the event loop lets a late or repeated flush show up as a count above
    // kLines.
    QCoreApplication::processEvents();
    QCOMPARE(EventsRendered(), std::size_t{kLines});
  }

  void flushesStillPostedShouldGoWithTheQueue() {
    {
      RoomEventQueue queue(
          [this](std::vector<RoomEvent> batch) { batches_.push_back(batch); });
      host::RoomView& view = queue;
      std::thread([&view] {
        view.Deliver(host::RoomEvent::Joined("late"));
      }).join();
    }
    // A flush that outlived the queue would run here and fill batches_, through a queue that is
    // already gone.
    QCoreApplication::processEvents();
    QVERIFY(batches_.empty());
  }
};

}  // namespace oxli::ui

QTEST_GUILESS_MAIN(oxli::ui::RoomEventQueueTest)
#include "room_event_queue_test.moc"
