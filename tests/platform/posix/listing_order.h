// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_PLATFORM_POSIX_LISTING_ORDER_H_
#define KROVEVE_TESTS_PLATFORM_POSIX_LISTING_ORDER_H_

// The order in which readdir gives a directory's names to the test binary:
// as the file system lists them, or another that a real one could have.
// A choice that depends on the listing order then shows.
enum class ListingOrder { kAsListed, kReversed, kShuffled };

// Applies to every directory opened after the call; `seed` picks a shuffle.
void SetListingOrder(ListingOrder order, unsigned seed = 0);

// Sets kAsListed again when it goes.
struct ListingOrderScope {
  ListingOrderScope(ListingOrder order, unsigned seed = 0) { SetListingOrder(order, seed); }
  ~ListingOrderScope() { SetListingOrder(ListingOrder::kAsListed); }
  ListingOrderScope(const ListingOrderScope&) = delete;
  ListingOrderScope& operator=(const ListingOrderScope&) = delete;
};

#endif  // KROVEVE_TESTS_PLATFORM_POSIX_LISTING_ORDER_H_
