/*
 * Declares ldPrune(), which takes nothing and returns nothing.
 */
#pragma once

void ldPrune();
