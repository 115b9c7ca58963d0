// One application object for the widget tests, closed after the last one.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class TWidgetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QCoreApplication::instance()) FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[21] = "editing_widget_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const WidgetEnvironment =
    ::testing::AddGlobalTestEnvironment(new TWidgetEnvironment);

}  // namespace
