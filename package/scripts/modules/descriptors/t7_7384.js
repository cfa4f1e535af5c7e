// The model of reference 7384, of the Morvath family.
Device.loadDescriptor({
    name: 'Tavex 7M / 7384 / Morvath',
    config: {
        name: 'Tavex 7M / 7384 / Morvath',
        family: 'Morvath',
        image: 't7_7384-6k'
    }
});
