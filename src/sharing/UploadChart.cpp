#include "sharing/UploadChart.h"

tUploadChart::tUploadChart() {
    ShowInTree = true;
}
