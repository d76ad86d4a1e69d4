// kvpane is assembled from its modules.
