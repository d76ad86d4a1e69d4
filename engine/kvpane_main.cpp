// kvpane and kvpanex are assembled from their modules.
