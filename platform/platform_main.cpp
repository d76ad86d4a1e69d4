// kvplatform is assembled from its modules.
