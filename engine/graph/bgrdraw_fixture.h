#pragma once
// Test fixture: graphs drawn into a colour picture, with the recording
// anchor row and its host installed for the test's life.
#include <gtest/gtest.h>

#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

class BGRDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    items_ = BGRTestRow::Table();
    BGRTestRow::fallback = u"Sales";
    host_ = BGRTestHost::Table();
    previousItems_ = kvgraph::install_items(&items_);
    previousHost_ = kvgraph::install_anchors(&host_);
  }
  void TearDown() override {
    kvgraph::install_items(previousItems_);
    kvgraph::install_anchors(previousHost_);
    kvp::gdi::select_object(target, old);
    kvp::gdi::delete_object(picture);
    kvp::gdi::delete_dc(target);
    kvp::gdi::release_dc(nullptr, screen);
  }
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::HDC target = kvp::gdi::create_compatible_dc(screen);
  kvp::HBITMAP picture = kvp::gdi::create_compatible_bitmap(screen, 500, 400);  // in colour
  kvp::HGDIOBJ old = kvp::gdi::select_object(target, picture);
  kvgraph::ItemOperations items_{};
  kvgraph::AnchorOperations host_{};
  const kvgraph::ItemOperations* previousItems_ = nullptr;
  const kvgraph::AnchorOperations* previousHost_ = nullptr;
};
