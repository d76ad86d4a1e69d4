// kvvm is assembled from its modules.
