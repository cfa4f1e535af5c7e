// The model of reference 7670, of the Orrinth family.
Device.loadDescriptor({
    name: 'Tavex 4R / 7670 / Orrinth',
    config: {
        name: function (d) { return d.format('Tavex 4R G2 {iModel}'); },
        family: 'Orrinth',
        image: 't4_7670',
        firmwareUpload: '-psize 2000 -delay em:15 -output on/off'
    }
});
