/*
 * Declares avgAd, which runs averagePerMarker on a dosage file.
 */
#pragma once

void avgAd();
