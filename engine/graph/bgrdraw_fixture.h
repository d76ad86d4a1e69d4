#pragma once
// Test fixture: graphs drawn into a colour picture, with the recording
// anchor row and its host installed for the test's life.
#include <gtest/gtest.h>

#include <optional>

#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

class BGRDrawTest : public ::testing::Test {
 protected:
  void SetUp() override { operations_.emplace(); }
  void TearDown() override {
    operations_.reset();
    kvp::gdi::select_object(target, old);
    kvp::gdi::delete_object(picture);
    kvp::gdi::delete_dc(target);
    kvp::gdi::release_dc(nullptr, screen);
  }
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::HDC target = kvp::gdi::create_compatible_dc(screen);
  kvp::HBITMAP picture = kvp::gdi::create_compatible_bitmap(screen, 500, 400);  // in colour
  kvp::HGDIOBJ old = kvp::gdi::select_object(target, picture);
  std::optional<BGRRecordingOperations> operations_;
};
